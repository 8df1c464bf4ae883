# Gaussian blur of sigma 5 on the 24-bit picture (6000 x 4000, or
# BENCH_SIZE), all cores for every tool, uncompressed in and out (vips .v,
# the others PPM). The kernels differ in
# length, which decides the work:
#   ours         separable, 43 taps (weights in 1/65536, trimmed where they
#                round to 0), rows then columns
#   vips         gaussblur's default: separable, 17 taps (min-ampl 0.2)
#   vips_43      the same kernel length as ours: vips' separable convolution
#                (convsep, integer precision) with a 43-tap Gaussian mask
#                (gaussmat min-ampl 0.00012; gaussblur accepts no lower
#                min-ampl than 0.001, 37 taps)
#   convert_blur ImageMagick's -blur 0x5: separable, 41 taps
#   convert      ImageMagick's -gaussian-blur 0x5: one 35 x 35 kernel
#   gm           GraphicsMagick's -gaussian 0x5: one two-dimensional kernel
# shellcheck source=bench/jobs/effect_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/effect_common.inc"
job_peers=(vips vips_43 convert_blur convert gm)
outputs=([ours]=out.ppm [vips]=out.v [vips_43]=out43.v [convert_blur]=out_blur.ppm [convert]=out_gauss.ppm
  [gm]=out_gm.ppm)
output_size="$width $height"
ours() { "$BENCH_BIN/bench_effect_tool" "$input_dir/in.ppm" out.ppm blur 5; }
vips() { /usr/bin/vips gaussblur "$input_dir/in.v" out.v 5; }
vips_43() {
  [[ -f mask43.mat ]] || /usr/bin/vips gaussmat mask43.mat 5 0.00012 --separable --precision integer || return
  /usr/bin/vips convsep "$input_dir/in.v" out43.v mask43.mat --precision integer
}
convert_blur() { /usr/bin/convert "$input_dir/in.ppm" -blur 0x5 out_blur.ppm; }
convert() { /usr/bin/convert "$input_dir/in.ppm" -gaussian-blur 0x5 out_gauss.ppm; }
gm() { /usr/bin/gm convert "$input_dir/in.ppm" -gaussian 0x5 out_gm.ppm; }
