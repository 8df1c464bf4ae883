# Convert a 24-megapixel PPM (6000 x 4000) to a 256-colour GIF: the palette
# is made by each tool's own quantizer, so the times include it.
# ours: the I/O object through bench_gifbmp's one-file mode.
setup() {
  [[ -f in.ppm ]] || "$BENCH_BIN/bench_quantize" --make-ppm=in.ppm
}
ours() { "$BENCH_BIN/bench_gifbmp" --convert=in.ppm --out=ours.gif; }
convert() { command convert in.ppm out_im.gif; }
gm() { command gm convert in.ppm out_gm.gif; }
vips() { command vips copy in.ppm out_vips.gif; }
