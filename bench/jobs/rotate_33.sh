# A 24-megapixel picture (6000 x 4000, the resample_* jobs' input) rotated by
# 33 degrees with bilinear interpolation, PPM in and out: `mvn -rotate` beside
# vips rotate, ImageMagick and GraphicsMagick.
input_dir="$(dirname "$work")/resample-input"

setup() {
  mkdir -p "$input_dir"
  if [[ ! -f "$input_dir/in.ppm" ]]; then
    /usr/bin/convert -size 6000x4000 -seed 7 plasma:fractal -blur 0x1 -depth 8 "$input_dir/in.ppm"
  fi
}

ours() { "$MVN" "$input_dir/in.ppm" '-rotate=(327,2)' '--output=out/*.ppm'; }
vips() { command vips rotate "$input_dir/in.ppm" out_vips.ppm 33; }
convert() { /usr/bin/convert "$input_dir/in.ppm" -rotate 33 out_im.ppm; }
gm() { command gm convert "$input_dir/in.ppm" -rotate 33 out_gm.ppm; }
