# Brightness and contrast of the preview dialog's page applied to the whole
# 6000 x 4000 24-bit picture (OK in the dialog), on every core: each channel
# becomes (v - mean) x 1.3 + mean + 30. The peers make the same linear map
# with their own means: vips linear, convert -brightness-contrast.
# shellcheck source=bench/jobs/effect_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/effect_common.inc"
outputs=([ours]=out.ppm [vips]=out.v [convert]=out_im.ppm [gm]=out_gm.ppm)
output_size="$width $height"
ours() { "$BENCH_BIN/bench_effect_tool" "$input_dir/in.ppm" out.ppm contrast 30; }
# "--" ends vips' options: without it the offsets read as one.
vips() { /usr/bin/vips linear --uchar -- "$input_dir/in.v" out.v "1.3 1.3 1.3" "-8 -8 -8"; }
convert() { /usr/bin/convert "$input_dir/in.ppm" -brightness-contrast 12x30 out_im.ppm; }
gm() { /usr/bin/gm convert "$input_dir/in.ppm" -contrast -contrast out_gm.ppm; }
