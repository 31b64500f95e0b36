// cpus: how many processors a run may keep busy at once.
//
// cpus_for_run() is the number of CPUs the process's affinity mask allows
// (taskset, a cpuset), or fewer where a cgroup's CPU quota grants less
// time than that (a container's --cpus, systemd's CPUQuota=): the quota
// over its period, rounded down, the smallest along the process's cgroup
// and every cgroup above it, in cgroup v2's cpu.max and v1's
// cpu.cfs_quota_us. It is never under 1, and a file that can't be read or
// makes no sense sets no limit. It reads a few small files each call.
//
// cpus_within(affinity, cgroups, root) is the same sum over given facts:
// the affinity mask's count, the text of /proc/self/cgroup, and the
// directory where the cgroup file systems are (/sys/fs/cgroup), so that
// the tests can lay out a cgroup tree of their own.
#pragma once

#include <string>

int cpus_for_run();
int cpus_within(int affinity, const std::string &cgroups, const std::string &root);
