#!/usr/bin/env bash
# What each path of kernels (src/arch/kernels.h) this machine runs costs a
# whole run: the portable loops, the generic vector kernels (what ppc64el
# runs, and x86-64 and arm64 built with PIXREMAP_ARCH_KERNELS=OFF) and each
# instruction set the processor has, as build/bench/phases --paths lists
# them, chosen with PIXREMAP_KERNELS.
#
#     bench/kernel_paths.sh [IMAGE...]     (RUNS=5 by default)
#
# Needs a build with the kernel switch (./test.sh's build/). With no image it
# makes 12 MP RGB and RGBA pictures with bench/make_images.py. The paths run
# in turn, round after round, so that drift hits all alike; it prints each
# path's median processor time (user + system) and its multiple of the
# fastest path's, and checks that every path wrote the same bytes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${PIXREMAP_BUILD:-$here/../build}
runs=${RUNS:-5}
. "$here/switch_build.sh" kernel_paths.sh "$build" 4000 3000 "$@"
for image in "${images[@]}"; do
    image=$(realpath "$image")
    for round in $(seq "$runs"); do
        for path in "${paths[@]}"; do
            mkdir -p "$work/$path"
            (cd "$work/$path" &&
                PIXREMAP_KERNELS=$path /usr/bin/time -f '%U %S' -o "$work/time" "$build/pixremap" "$image")
            echo "$path $(awk '{print $1 + $2}' "$work/time")" >>"$work/times"
            [ "$round" -gt 1 ] || sha256sum <"$work/$path/outsecond.png" >"$work/$path.sum"
        done
    done
    echo "${image##*/}: processor seconds, median of $runs"
    sort -k1,1 -k2,2n "$work/times" | awk '
        { t[$1, ++n[$1]] = $2 }
        END { for (p in n) { m[p] = t[p, int((n[p] + 1) / 2)]; if (!best || m[p] < best) best = m[p] }
              for (p in n) printf "  %-9s %6.2f s  %5.2fx\n", p, m[p], m[p] / best }' | sort -k2,2n
    [ "$(sort -u "$work"/*.sum | wc -l)" -eq 1 ] && echo "  same bytes on every path: yes" ||
        { echo "  same bytes on every path: NO" >&2; exit 1; }
    rm -f "$work/times" "$work"/*.sum
done
