# A 400-megapixel picture (20000 x 20000, 24-bit, PPM: the resample_* jobs'
# input tiled) halved with Lanczos3 by `mvn -resize` beside vips resize;
# wall time and peak resident memory of each. The goal for ours: the input
# bitmap (1144 MiB) and the output bitmap (286 MiB) and 5 % more, 1502 MiB;
# before, it was 1 GB (1024 MiB), which the peak has stayed above since
# (1442 MiB, 1.4 times it): compare.sh prints both beside the peak.
# ImageMagick and GraphicsMagick need several times that memory and are
# left out.
input_dir="$(dirname "$work")/resample-input"
measure_rss=1
rss_goal_mib=$(((20000 * 20000 * 3 + 10000 * 10000 * 3) * 105 / 100 / 1048576))
rss_earlier_goal_mib=1024
outputs=([ours]=out [vips]=out_vips.ppm)
output_size="10000 10000"
output_count=1

setup() {
  mkdir -p "$input_dir"
  if [[ ! -f "$input_dir/in.ppm" ]]; then
    /usr/bin/convert -size 6000x4000 -seed 7 plasma:fractal -blur 0x1 -depth 8 "$input_dir/in.ppm"
  fi
  if [[ ! -f "$input_dir/big.ppm" ]]; then
    /usr/bin/vips replicate "$input_dir/in.ppm" "$input_dir/big.v" 4 5
    /usr/bin/vips extract_area "$input_dir/big.v" "$input_dir/big.ppm" 0 0 20000 20000
    rm -f "$input_dir/big.v"
  fi
}

ours() { rm -rf out && mkdir out && "$MVN" "$input_dir/big.ppm" '-resize=(10000,10000,5)' '--output=out/*.ppm'; }
vips() { /usr/bin/vips resize "$input_dir/big.ppm" out_vips.ppm 0.5 --kernel lanczos3; }
