#!/usr/bin/env bash
# How far each resizer's Lanczos3 lies from the exact one: the 6000 x 4000
# picture of the resample jobs reduced 4 times (1500 x 1000) by ours
# (bench_resize_tool, filter 5), vips resize (lanczos3, its default gap: a
# box shrink by 2 first) and ImageMagick (-filter Lanczos), each compared
# with bench/lanczos_reference.py's double-precision result at both sample
# mappings (corner: ours; centre: vips and ImageMagick).
#   bench/lanczos_distance.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
input_dir="$root/build/bench-work/resample-input"
work="$root/build/bench-work/lanczos_distance"
mkdir -p "$input_dir" "$work"
cd "$work"
[[ -f "$input_dir/in.ppm" ]] ||
  /usr/bin/convert -size 6000x4000 -seed 7 plasma:fractal -blur 0x1 -depth 8 "$input_dir/in.ppm"
"$root/build/bin/bench_resize_tool" "$input_dir/in.ppm" ours.ppm 1500 1000 5 2>/dev/null
/usr/bin/vips resize "$input_dir/in.ppm" vips.ppm 0.25 --kernel lanczos3
/usr/bin/vips resize "$input_dir/in.ppm" vips_gap0.ppm 0.25 --kernel lanczos3 --gap 0
/usr/bin/convert "$input_dir/in.ppm" -filter Lanczos -resize '1500x1000!' convert.ppm
/usr/bin/python3 "$root/bench/lanczos_reference.py" "$input_dir/in.ppm" 1500 1000 ours.ppm vips.ppm vips_gap0.ppm \
  convert.ppm
