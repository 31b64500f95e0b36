#!/usr/bin/env bash
# What a second CPU gives a run: build/pixremap on each image free to use
# the CPUs this shell may (its two outputs made at once where there are two
# or more), and held to one (taskset -c 0), alternating RUNS times (default
# 7) so that drift hits both alike, each run in a fresh directory. Prints
# the median wall and processor time (user + system, both processes), the
# peak resident memory of the run's own process (its VmHWM as it exits,
# read by a hook preloaded into it; the decoder's process is apart), also
# as so many MiB over the decoded image, and the wall and processor time
# as multiples of the run held to one CPU.
#
#     bench/cores.sh IMAGE...     (needs taskset, /usr/bin/time, cc, Pillow)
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
runs=${RUNS:-7}
[ -x "$build/pixremap" ] || { echo "cores.sh: build first (./test.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The ways a binary is run: "free" and "one" (or, with the switch, two
# threads and one).
if [ "${THREADS_SWITCH:-0}" = 1 ]; then
    way() { case $1 in free) echo env PIXREMAP_THREADS=2 ;; one) echo env PIXREMAP_THREADS=1 ;; esac; }
else
    way() { case $1 in free) echo env ;; one) echo taskset -c 0 ;; esac; }
fi
builds=(this)
[ -n "${BASELINE:-}" ] && builds+=(baseline)
binary_of() { [ "$1" = this ] && echo "$build/pixremap" || echo "$BASELINE/pixremap"; }

# The hook: the process's peak resident memory in KiB, as it exits, into
# the file PEAK_FILE names.
cat > "$work/peak.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
__attribute__((destructor)) static void peak(void)
{
    const char *to = getenv("PEAK_FILE");
    FILE *status = fopen("/proc/self/status", "r"), *out = to ? fopen(to, "a") : NULL;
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
cc -shared -fPIC -O2 -o "$work/peak.so" "$work/peak.c"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "CPUs this shell may use: $(nproc); $runs runs each, medians"
printf '%-24s %-15s %8s %8s %9s %9s %10s %9s\n' image run "wall s" "CPU s" "own MiB" "+image" "wall/held" "CPU/held"
for image in "$@"; do
    image=$(realpath "$image")
    bytes=$(/usr/bin/python3 -c 'import sys; from PIL import Image
im = Image.open(sys.argv[1]); print(im.width * im.height * len(im.getbands()))' "$image")
    for b in "${builds[@]}"; do for w in free one; do : > "$work/$b.$w"; : > "$work/$b.$w.peak"; done; done
    for k in $(seq "$runs"); do
        for b in "${builds[@]}"; do
            for w in free one; do
                mkdir "$work/$k.$b.$w"
                # shellcheck disable=SC2046
                (cd "$work/$k.$b.$w" && /usr/bin/time -f '%e %U %S' -a -o "$work/$b.$w" \
                    $(way "$w") env LD_PRELOAD="$work/peak.so" PEAK_FILE="$work/$b.$w.peak" \
                    "$(binary_of "$b")" "$image")
                rm -r "${work:?}/$k.$b.$w"
            done
        done
    done
    wall() { awk '{ print $1 }' "$work/$1" | median; }
    cpu() { awk '{ print $2 + $3 }' "$work/$1" | median; }
    peak() { awk '{ print $1 / 1024 }' "$work/$1.peak" | median; }
    for b in "${builds[@]}"; do
        for w in free one; do
            printf '%-24s %-15s %8.3f %8.3f %9.1f %9.1f %10.2f %9.2f\n' "$(basename "$image")" "$b, $w" \
                "$(wall "$b.$w")" "$(cpu "$b.$w")" "$(peak "$b.$w")" \
                "$(awk -v p="$(peak "$b.$w")" -v i="$bytes" 'BEGIN { print p - i / 1048576 }')" \
                "$(awk -v a="$(wall "$b.$w")" -v b="$(wall "$b.one")" 'BEGIN { print a / b }')" \
                "$(awk -v a="$(cpu "$b.$w")" -v b="$(cpu "$b.one")" 'BEGIN { print a / b }')"
        done
    done
    if [ -n "${BASELINE:-}" ]; then
        for w in free one; do
            printf '%-24s %-15s wall %.2f, CPU %.2f of the baseline'"'"'s\n' "$(basename "$image")" "this/baseline, $w" \
                "$(awk -v a="$(wall "this.$w")" -v b="$(wall "baseline.$w")" 'BEGIN { print a / b }')" \
                "$(awk -v a="$(cpu "this.$w")" -v b="$(cpu "baseline.$w")" 'BEGIN { print a / b }')"
        done
    fi
done
