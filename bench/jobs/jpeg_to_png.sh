# A 24-megapixel photo (6000 x 4000 JPEG, quality 90; BENCH_SIZE=WxH for
# another size) converted to PNG at zlib level 6 without row filters by each
# tool: `mvn photo.jpg -png=(6,2,1,0)` (24-bit, not interlaced, no filter)
# beside `vips copy` (its defaults: level 6, no filter). Ours codes the rows in pieces with
# libdeflate, vips through libpng's zlib stream; the files differ in size by
# a few per cent, both hold the photo's pixels.
bench_size=${BENCH_SIZE:-6000x4000}
input_dir="$(dirname "$work")/jpeg-png-input"
[[ $bench_size == 6000x4000 ]] || input_dir+="-$bench_size"

# shellcheck source=/dev/null
source "$jobs_dir/photos_common.inc"

setup() { make_photos "$input_dir" 1 "$bench_size"; }

outputs=([ours]=out [vips]=out_vips.png)
output_size="${bench_size%x*} ${bench_size#*x}"
output_count=1
ours() { rm -rf out && mkdir out && "$MVN" "$input_dir/photo001.jpg" '-png=(6,2,1,0)' '--output=out/*.png'; }
vips() { rm -f out_vips.png && /usr/bin/vips copy "$input_dir/photo001.jpg" out_vips.png; }
