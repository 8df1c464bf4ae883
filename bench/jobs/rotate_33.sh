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

# Every tool writes a new file: replacing one would add our save's flush to
# disk before the rename (kept for safety) to what is timed.
# Each tool rounds the rotated bounding box (7211.6 x 6623.4) its own way.
check_output() {
  local file
  case $1 in ours) file=out/in.ppm ;; vips) file=out_vips.ppm ;; convert) file=out_im.ppm ;; gm) file=out_gm.ppm ;; esac
  expect_picture_near "$file" 7212 6623 2
}
ours() { rm -f out/in.ppm; "$MVN" "$input_dir/in.ppm" '-rotate=(327,2)' '--output=out/*.ppm'; }
vips() { rm -f out_vips.ppm; /usr/bin/vips rotate "$input_dir/in.ppm" out_vips.ppm 33; }
convert() { rm -f out_im.ppm; /usr/bin/convert "$input_dir/in.ppm" -rotate 33 out_im.ppm; }
gm() { rm -f out_gm.ppm; /usr/bin/gm convert "$input_dir/in.ppm" -rotate 33 out_gm.ppm; }
