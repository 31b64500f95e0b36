#!/usr/bin/env bash
# The deflate's encode loop counted per byte it compresses (both outputs'
# filtered rows), on each path of kernels this machine runs that valgrind
# can run (not AVX-512): instructions, branches mispredicted and
# first-level data cache misses, from callgrind's simulation, for machines
# without hardware counters.
#
#     bench/encode_counts.sh [IMAGE...]
#
# Needs a build with the kernel switch (./test.sh's build/) and valgrind.
# With no image it makes 1000x1000 RGB and RGBA photographs with
# bench/make_images.py. The counts are the simulation's: they repeat
# exactly from run to run, and its branch predictor is a simple model.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${PIXREMAP_BUILD:-$here/../build}
command -v valgrind >/dev/null || { echo "encode_counts.sh: needs valgrind" >&2; exit 1; }
. "$here/switch_build.sh" encode_counts.sh "$build" 1000 1000 "$@"
printf '%-24s %-9s %14s %14s %14s\n' image path instructions mispredicted "L1 misses"
for image in "${images[@]}"; do
    image=$(realpath "$image")
    # Each output's filtered rows: a filter byte and the samples of each row.
    bytes=$(/usr/bin/python3 -c 'import sys; from PIL import Image
im = Image.open(sys.argv[1]); print(2 * im.height * (im.width * len(im.getbands()) + 1))' "$image")
    for path in "${paths[@]}"; do
        [ "$path" != avx512 ] || continue
        (cd "$work" && PIXREMAP_KERNELS=$path valgrind --tool=callgrind --cache-sim=yes --branch-sim=yes \
            --toggle-collect='*encode_part*' --callgrind-out-file="$work/out" "$build/bench/unconfined" "$image" \
            2>"$work/log" >/dev/null)
        count() { sed -n "s/.*$1: *\([0-9,]*\).*/\1/p" "$work/log" | head -1 | tr -d ,; }
        awk -v i="$(count 'I *refs')" -v m="$(count Mispredicts)" -v d="$(count 'D1 *misses')" -v n="$bytes" \
            -v name="${image##*/}" -v path="$path" \
            'BEGIN { printf "%-24s %-9s %14.1f %14.2f %14.2f\n", name, path, i / n, m / n, d / n }'
    done
done
echo "per byte compressed; avx512, if this machine runs it, is beyond valgrind"
