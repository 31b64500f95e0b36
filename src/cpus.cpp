// cpus: see cpus.h. The C++ library's std::thread::hardware_concurrency
// counts the machine's CPUs, not those this process may use, and nothing
// in the C or C++ library reads a cgroup's quota, so both are read here.
#include "cpus.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include <sched.h>

namespace {

// The first line of a small file, or "" where it can't be read.
std::string first_line(const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "re");
    if (!file)
        return "";
    char line[256];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    return read ? std::string(line) : "";
}

// Whole CPUs in `quota` microseconds of every `period`; INT_MAX where
// there is no limit or it makes no sense.
int cpus_in(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return INT_MAX;
    return static_cast<int>(std::clamp<long long>(quota / period, 1, INT_MAX));
}

// cgroup v2: cpu.max is "max PERIOD" or "QUOTA PERIOD".
int cpus_of_v2(const std::string &dir)
{
    long long quota = 0, period = 0;
    if (std::sscanf(first_line(dir + "/cpu.max").c_str(), "%lld %lld", &quota, &period) != 2)
        return INT_MAX;
    return cpus_in(quota, period);
}

// cgroup v1: cpu.cfs_quota_us (-1 for none) and cpu.cfs_period_us.
int cpus_of_v1(const std::string &dir)
{
    long long quota = 0, period = 0;
    if (std::sscanf(first_line(dir + "/cpu.cfs_quota_us").c_str(), "%lld", &quota) != 1 ||
        std::sscanf(first_line(dir + "/cpu.cfs_period_us").c_str(), "%lld", &period) != 1)
        return INT_MAX;
    return cpus_in(quota, period);
}

// The smallest quota on the way from the cgroup at path down to the
// hierarchy's root, mounted at `mount`.
int cpus_on_path(const std::string &mount, std::string path, int (*cpus_of)(const std::string &))
{
    int cpus = INT_MAX;
    for (;;) {
        cpus = std::min(cpus, cpus_of(mount + path));
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return cpus;
        path.erase(slash);
    }
}

// Whether v1's comma-separated controllers name "cpu".
bool names_cpu(const std::string &controllers)
{
    for (std::size_t at = 0; at <= controllers.size();) {
        const std::size_t comma = std::min(controllers.find(',', at), controllers.size());
        if (controllers.compare(at, comma - at, "cpu") == 0)
            return true;
        at = comma + 1;
    }
    return false;
}

} // namespace

int cpus_within(int affinity, const std::string &cgroups, const std::string &root)
{
    int cpus = std::max(affinity, 1);
    // Each line is ID:CONTROLLERS:PATH; cgroup v2's is 0::PATH.
    for (std::size_t at = 0; at < cgroups.size();) {
        const std::size_t end = std::min(cgroups.find('\n', at), cgroups.size());
        const std::string line = cgroups.substr(at, end - at);
        at = end + 1;
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (path == "/")
            path.clear();
        if (line.compare(0, first, "0") == 0 && controllers.empty())
            for (const char *mount : {"", "/unified"})
                cpus = std::min(cpus, cpus_on_path(root + mount, path, cpus_of_v2));
        else if (names_cpu(controllers))
            for (const char *mount : {"/cpu", "/cpu,cpuacct"})
                cpus = std::min(cpus, cpus_on_path(root + mount, path, cpus_of_v1));
    }
    return cpus;
}

int cpus_for_run()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A machine with more CPUs than the set holds fails the call: it has
    // plenty.
    const int affinity = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : CPU_SETSIZE;
    std::FILE *file = std::fopen("/proc/self/cgroup", "re");
    std::string cgroups;
    if (file) {
        char block[4096];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
            cgroups.append(block, n);
        std::fclose(file);
    }
    return cpus_within(affinity, cgroups, "/sys/fs/cgroup");
}
