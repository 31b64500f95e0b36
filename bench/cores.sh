#!/usr/bin/env bash
# What a second CPU gives a run: build/pixremap on each image free to use
# the CPUs this shell may (its two outputs made at once where there are two
# or more), and held to one (its affinity set to the first of them, as
# taskset -c does), alternating RUNS times (default 7) so that drift hits
# both alike, each run in a fresh directory. Prints the median wall and
# processor time (user + system, both processes) in milliseconds, the peak
# resident memory of the run's own process (its VmHWM as it exits, read by
# a hook preloaded into it; the decoder's process is apart), also as so
# many MiB over the decoded image, and the wall and processor time as
# multiples of the run held to one CPU.
#
#     bench/cores.sh IMAGE...              (needs a C compiler and Pillow)
#
# The hook is compiled by $CC (default cc), which must build for the
# tool's architecture (the i386 build's compiler for its tool); where the
# hook can't be loaded, the peak is shown as "-".
#
# BASELINE=DIR adds another build tree's pixremap, both ways, to the same
# alternation (an earlier commit's, say), with its times as multiples of
# this build's. THREADS_SWITCH=1 chooses the threads with the test-only
# switch instead (PIXREMAP_THREADS=2 against =1, whatever the CPUs and the
# image's size; builds with PIXREMAP_KERNEL_SWITCH): where two threads
# begin to pay.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${PIXREMAP_BUILD:-$here/../build}
[ -x "$build/pixremap" ] || { echo "cores.sh: build first (./test.sh)" >&2; exit 1; }
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The hook: the process's peak resident memory in KiB, as it exits, into
# the file PEAK_FILE names.
cat > "$work/peak.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
__attribute__((destructor)) static void peak(void)
{
    const char *to = getenv("PEAK_FILE");
    FILE *status = fopen("/proc/self/status", "r"), *out = to ? fopen(to, "w") : NULL;
    char line[256];
    while (status && out && fgets(line, sizeof line, status))
        if (strncmp(line, "VmHWM:", 6) == 0)
            fprintf(out, "%ld\n", strtol(line + 6, NULL, 10));
    if (status)
        fclose(status);
    if (out)
        fclose(out);
}
C
${CC:-cc} -shared -fPIC -O2 -o "$work/peak.so" "$work/peak.c"

/usr/bin/python3 - "$work" "$build/pixremap" "${BASELINE:+$BASELINE/pixremap}" "${RUNS:-7}" \
    "${THREADS_SWITCH:-0}" "$@" <<'PY'
import os, statistics, sys, time
from PIL import Image

work, binary, baseline, runs, switch = sys.argv[1:6]
images, runs = sys.argv[6:], int(runs)
builds = {"this": binary, **({"baseline": baseline} if baseline else {})}
first_cpu = min(os.sched_getaffinity(0))
hook = os.path.join(work, "peak.so")

def elf_class(path):
    """32- or 64-bit, as the ELF header says (its fifth byte)."""
    with open(path, "rb") as f:
        return f.read(5)[4:]

def run_once(binary, image, way, k):
    """Wall ms, processor ms (both processes) and own peak KiB of one run."""
    directory = os.path.join(work, f"run{k}")
    os.mkdir(directory)
    peak = os.path.join(work, "peak")
    # (AddressSanitizer's builds would refuse a library loaded before its
    # runtime.) A build of another word size (an i386 baseline) can't load
    # the hook: its peak is not read, shown as "-".
    env = dict(os.environ, PEAK_FILE=peak,
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    if elf_class(binary) == elf_class(hook):
        env["LD_PRELOAD"] = hook
    if switch == "1":
        env["PIXREMAP_THREADS"] = "2" if way == "free" else "1"
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.chdir(directory)
        if way == "one" and switch != "1":
            os.sched_setaffinity(0, {first_cpu})
        os.execve(binary, [binary, image], env)
    _, status, usage = os.wait4(pid, 0)
    wall = (time.perf_counter() - start) * 1000
    if status != 0:
        sys.exit(f"cores.sh: {binary} failed on {image}")
    for name in os.listdir(directory):
        os.remove(os.path.join(directory, name))
    os.rmdir(directory)
    kib = None
    if os.path.exists(peak):
        with open(peak) as f:
            kib = int(f.read())
        os.remove(peak)
    return wall, (usage.ru_utime + usage.ru_stime) * 1000, kib

print(f"CPUs this shell may use: {len(os.sched_getaffinity(0))}; {runs} runs each, medians"
      + ("; two threads and one by PIXREMAP_THREADS" if switch == "1" else ""))
print(f"{'image':<24} {'run':<15} {'wall ms':>9} {'CPU ms':>9} {'own MiB':>8} {'+image':>7} {'wall/held':>10} {'CPU/held':>9}")
for image in images:
    image = os.path.realpath(image)
    with Image.open(image) as im:
        image_mib = im.width * im.height * len(im.getbands()) / 1048576
    figures = {(b, w): [] for b in builds for w in ("free", "one")}
    for k in range(runs):
        for b, path in builds.items():
            for w in ("free", "one"):
                figures[b, w].append(run_once(path, image, w, k))
    med = {key: [statistics.median(column) if None not in column else None for column in zip(*rows)]
           for key, rows in figures.items()}
    name = os.path.basename(image)
    for b in builds:
        for w in ("free", "one"):
            wall, cpu, peak = med[b, w]
            held_wall, held_cpu, _ = med[b, "one"]
            own = f"{peak / 1024:>8.1f} {peak / 1024 - image_mib:>7.1f}" if peak else f"{'-':>8} {'-':>7}"
            print(f"{name:<24} {b + ', ' + w:<15} {wall:>9.1f} {cpu:>9.1f} {own} "
                  f"{wall / held_wall:>10.2f} {cpu / held_cpu:>9.2f}")
    if baseline:
        for w in ("free", "one"):
            print(f"{name:<24} {'this/baseline, ' + w}: wall {med['this', w][0] / med['baseline', w][0]:.2f}, "
                  f"CPU {med['this', w][1] / med['baseline', w][1]:.2f}")
PY
