#!/usr/bin/env bash
# Shrink-on-load's quality beside vipsthumbnail's: the first photo of the
# thumbnail_1500 job (6000 x 4000, or BENCH_SIZE) reduced to WIDTH pixels
# wide by ours (`mvn -resize=(WIDTH,0,5)`, which decodes at a reduced scale)
# and by `vipsthumbnail --size WIDTHx` (which does too), each against the
# exact Lanczos3 reduction of the photo's full decode (djpeg;
# bench/lanczos_reference.py) at its own sample mapping: ours "corner",
# vips "centre". Prints the RMS distance in levels and the PSNR of each,
# over the interior and the whole picture. SHRINK_PHOTO=FILE measures that
# JPEG instead, BENCH_BIN another build's programs.
#   BENCH_SIZE=12000x8000 bench/shrink_distance.sh [WIDTH...]   (default 1500 1000)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export work="$root/build/bench-work/thumbnail_1500" jobs_dir="$root/bench/jobs" job=thumbnail_1500
export SHRINK_PHOTOS=${SHRINK_PHOTOS:-1}
# shellcheck source=bench/checks.sh
source "$root/bench/checks.sh"
# shellcheck source=bench/jobs/thumbnail_1500.sh
source "$jobs_dir/thumbnail_1500.sh"
widths=("$@")
((${#widths[@]})) || widths=(1500 1000)
if [[ -n ${SHRINK_PHOTO:-} ]]; then
  photo=$(realpath "$SHRINK_PHOTO") name=$(basename "$photo" .jpg)
  bench_size=$name
else
  setup
  photo="$input_dir/photo001.jpg" name=photo001
fi
out="$work/distance-$bench_size"
mkdir -p "$out"
cd "$out"
[[ -f full.ppm && full.ppm -nt "$photo" ]] || /usr/bin/djpeg -ppm -outfile full.ppm "$photo"
for w in "${widths[@]}"; do
  rm -rf ours && mkdir ours
  "${BENCH_BIN:-$root/build/bin}/mvn" "$photo" "-resize=($w,0,5)" '--output=ours/*.ppm' >/dev/null
  /usr/bin/vipsthumbnail --size "${w}x" -o "$out/vips.ppm" "$photo"
  h=$(/usr/bin/vipsheader -f height "ours/$name.ppm")
  echo "$bench_size to $w x $h:"
  /usr/bin/python3 "$root/bench/lanczos_reference.py" full.ppm "$w" "$h" "ours/$name.ppm" vips.ppm |
    sed -E 's/^([^:]*ours[^:]*): corner: ([^;]*);.*/  ours (corner) \2/; s/^([^:]*vips[^:]*): [^;]*; centre: (.*)/  vips (centre) \2/'
done
