# Convert a 24-megapixel PPM (6000 x 4000) to a 24-bit BMP.
# ours: the I/O object through bench_gifbmp's one-file mode (LoadFromFile,
# SaveToFile); convert, gm and vips read the same PPM and write BMP.
setup() {
  [[ -f in.ppm ]] || "$BENCH_BIN/bench_quantize" --make-ppm=in.ppm
}
outputs=([ours]=ours.bmp [convert]=out_im.bmp [gm]=out_gm.bmp [vips]=out_vips.bmp)
output_size="6000 4000"
ours() { "$BENCH_BIN/bench_gifbmp" --convert=in.ppm --out=ours.bmp; }
convert() { /usr/bin/convert in.ppm BMP3:out_im.bmp; }
gm() { /usr/bin/gm convert in.ppm BMP3:out_gm.bmp; }
vips() { /usr/bin/vips copy in.ppm out_vips.bmp; }
