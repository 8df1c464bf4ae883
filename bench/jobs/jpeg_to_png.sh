# A 24-megapixel photo (6000 x 4000 JPEG, quality 90) converted to PNG at
# zlib level 6 without row filters by each tool: `mvn photo.jpg
# -png=(6,2,1,0)` (24-bit, not interlaced, no filter) beside `vips copy`
# (its defaults: level 6, no filter). Ours codes the rows in one piece with
# libdeflate, vips through libpng's zlib stream; the files differ in size by
# a few per cent, both hold the photo's pixels.
input_dir="$(dirname "$work")/jpeg-png-input"

# shellcheck source=/dev/null
source "$jobs_dir/photos_common.inc"

setup() { make_photos "$input_dir" 1 6000x4000; }

outputs=([ours]=out [vips]=out_vips.png)
output_size="6000 4000"
output_count=1
ours() { rm -rf out && mkdir out && "$MVN" "$input_dir/photo001.jpg" '-png=(6,2,1,0)' '--output=out/*.png'; }
vips() { rm -f out_vips.png && /usr/bin/vips copy "$input_dir/photo001.jpg" out_vips.png; }
