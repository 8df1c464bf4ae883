# A 3 x 3 rank filter on 6000 x 4000 24-bit: ours is the colour maximum (the
# whole pixel of the brightest gray level), the peers' nearest relative is
# the 3 x 3 median (vips rank index 4, convert -median 3).
# shellcheck source=bench/jobs/effect_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/effect_common.inc"
ours() { "$BENCH_BIN/bench_effect_tool" "$input_dir/in.ppm" out.ppm maximum 1; }
vips() { command vips rank "$input_dir/in.v" out.v 3 3 4; }
convert() { /usr/bin/convert "$input_dir/in.ppm" -median 3 out.ppm; }
gm() { command gm convert "$input_dir/in.ppm" -median 1 out.ppm; }
