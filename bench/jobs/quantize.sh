# Reduce a 24-megapixel photo-like image (6000 x 4000) to 256 colours.
# ours: the quantizer through bench_quantize's one-file mode, NeuQuant unless
# QUANT_METHOD=mediancut; it writes PPM (we have no PNG writer here yet).
# convert and gm write PNG, vips writes a palette PNG through libimagequant
# (pngquant's library), so their times include PNG encoding.
setup() {
  [[ -f in.ppm ]] || "$BENCH_BIN/bench_quantize" --make-ppm=in.ppm
}
outputs=([ours]=ours.ppm [convert]=out_im.png [gm]=out_gm.png [vips]=out_vips.png)
output_size="6000 4000"
ours() { "$BENCH_BIN/bench_quantize" --ppm-in=in.ppm --ppm-out=ours.ppm --method="${QUANT_METHOD:-neuquant}"; }
convert() { /usr/bin/convert in.ppm -colors 256 out_im.png; }
gm() { /usr/bin/gm convert in.ppm -colors 256 out_gm.png; }
vips() { /usr/bin/vips copy in.ppm "out_vips.png[palette,Q=100]"; }
