# Decode a 24-megapixel GIF (6000 x 4000, 256 colours, made by ImageMagick from
# the photo-like test image) and write it as PPM.
# ours: the I/O object through bench_gifbmp's one-file mode (LoadFromFile,
# SaveToFile); convert and gm write PPM; vips copies to PPM.
setup() {
  [[ -f in.ppm ]] || "$BENCH_BIN/bench_quantize" --make-ppm=in.ppm
  [[ -f in.gif ]] || /usr/bin/convert in.ppm -colors 256 in.gif
}
outputs=([ours]=ours.ppm [convert]=out_im.ppm [gm]=out_gm.ppm [vips]=out_vips.ppm)
output_size="6000 4000"
ours() { "$BENCH_BIN/bench_gifbmp" --convert=in.gif --out=ours.ppm; }
convert() { /usr/bin/convert in.gif out_im.ppm; }
gm() { /usr/bin/gm convert in.gif out_gm.ppm; }
vips() { /usr/bin/vips copy in.gif out_vips.ppm; }
