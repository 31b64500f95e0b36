# Sourced by the scripts that run every path of kernels (kernel_paths.sh,
# encode_counts.sh), after `set -euo pipefail` and `here`:
#
#     . "$here/switch_build.sh" NAME BUILD WIDTH HEIGHT [IMAGE...]
#
# Exits, naming the script NAME, unless BUILD was configured with the kernel
# switch (./test.sh's build/ is). Sets `paths` to the paths of kernels this
# machine runs, as BUILD's phases lists them; `work` to a temporary
# directory, removed on exit; and `images` to the IMAGEs or, with none, to
# RGB and RGBA photographs of WIDTH x HEIGHT made there by make_images.py.
grep -q 'PIXREMAP_KERNEL_SWITCH:BOOL=ON' "$2/CMakeCache.txt" 2>/dev/null ||
    { echo "$1: needs a build with -DPIXREMAP_KERNEL_SWITCH=ON (./test.sh's)" >&2; exit 1; }
mapfile -t paths < <("$2/bench/phases" --paths)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
images=("${@:5}")
if [ ${#images[@]} -eq 0 ]; then
    /usr/bin/python3 "$here/make_images.py" "$work" "$3" "$4" photo photo_rgba >/dev/null
    images=("$work/${3}x${4}_rgb.png" "$work/${3}x${4}_rgba.png")
fi
