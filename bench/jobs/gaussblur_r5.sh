# Gaussian blur of sigma 5 on 6000 x 4000 24-bit, all cores for every tool.
# shellcheck source=bench/jobs/effect_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/effect_common.inc"
ours() { "$BENCH_BIN/bench_effect_tool" "$input_dir/in.ppm" out.ppm blur 5; }
vips() { command vips gaussblur "$input_dir/in.v" out.v 5; }
convert() { /usr/bin/convert "$input_dir/in.ppm" -gaussian-blur 0x5 out.ppm; }
gm() { command gm convert "$input_dir/in.ppm" -gaussian 0x5 out.ppm; }
