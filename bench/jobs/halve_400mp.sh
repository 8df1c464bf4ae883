# A 400-megapixel picture (20000 x 20000, 24-bit, PPM: the resample_* jobs'
# input tiled) halved with Lanczos3 by `mvn -resize` beside vips resize;
# wall time and peak resident memory of each (the target: at most 1.5 GB).
# ImageMagick and GraphicsMagick need several times that memory and are left out.
input_dir="$(dirname "$work")/resample-input"
measure_rss=1

setup() {
  mkdir -p "$input_dir"
  if [[ ! -f "$input_dir/in.ppm" ]]; then
    /usr/bin/convert -size 6000x4000 -seed 7 plasma:fractal -blur 0x1 -depth 8 "$input_dir/in.ppm"
  fi
  if [[ ! -f "$input_dir/big.ppm" ]]; then
    command vips replicate "$input_dir/in.ppm" "$input_dir/big.v" 4 5
    command vips extract_area "$input_dir/big.v" "$input_dir/big.ppm" 0 0 20000 20000
    rm -f "$input_dir/big.v"
  fi
}

ours() { rm -rf out && mkdir out && "$MVN" "$input_dir/big.ppm" '-resize=(10000,10000,5)' '--output=out/*.ppm'; }
vips() { command vips resize "$input_dir/big.ppm" out_vips.ppm 0.5 --kernel lanczos3; }
