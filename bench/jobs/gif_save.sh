# Convert a 24-megapixel PPM (6000 x 4000) to a 256-colour GIF: the palette
# is made by each tool's own quantizer, so the times include it.
# ours: the I/O object through bench_gifbmp's one-file mode.
setup() {
  [[ -f in.ppm ]] || "$BENCH_BIN/bench_quantize" --make-ppm=in.ppm
}
outputs=([ours]=ours.gif [convert]=out_im.gif [gm]=out_gm.gif [vips]=out_vips.gif)
output_size="6000 4000"
ours() { "$BENCH_BIN/bench_gifbmp" --convert=in.ppm --out=ours.gif; }
convert() { /usr/bin/convert in.ppm out_im.gif; }
gm() { /usr/bin/gm convert in.ppm out_gm.gif; }
vips() { /usr/bin/vips copy in.ppm out_vips.gif; }
