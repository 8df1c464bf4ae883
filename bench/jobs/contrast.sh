# Brightness and contrast of the preview dialog's page applied to the whole
# 6000 x 4000 24-bit picture (OK in the dialog), on every core: each channel
# becomes (v - mean) x 1.3 + mean + 30. The peers make the same linear map
# with their own means: vips linear, convert -brightness-contrast.
# shellcheck source=bench/jobs/effect_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/effect_common.inc"
ours() { "$BENCH_BIN/bench_effect_tool" "$input_dir/in.ppm" out.ppm contrast 30; }
vips() { command vips linear "$input_dir/in.v" out.v "1.3 1.3 1.3" "-8 -8 -8" --uchar; }
convert() { /usr/bin/convert "$input_dir/in.ppm" -brightness-contrast 12x30 out.ppm; }
gm() { command gm convert "$input_dir/in.ppm" -contrast -contrast out.ppm; }
