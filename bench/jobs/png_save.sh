# Encode a 24-megapixel photo-like image (6000 x 4000, 24-bit) as PNG with
# each tool's default filter and zlib level, which decide much of the work:
# ours level 5, no filter; pnmtopng zlib level 6 with libpng's filter choice;
# vips level 6, no filter; convert and gm quality 75 (level 7, adaptive
# filters). ours reads our raw bitmap stream (made once from the picture) and
# saves through the I/O object's SaveToFilePNG; the others read the same
# pixels as PPM.
setup() {
  [[ -f in.ppm ]] || "$BENCH_BIN/bench_quantize" --make-ppm=in.ppm
  [[ -f in.png ]] || /usr/bin/pnmtopng in.ppm > in.png
  [[ -f in.raw ]] || "$BENCH_BIN/bench_png" --to-raw=in.png --out=in.raw
}
outputs=([ours]=ours.png [pnmtopng]=out_netpbm.png [vips]=out_vips.png [convert]=out_im.png [gm]=out_gm.png)
output_size="6000 4000"
ours() { "$BENCH_BIN/bench_png" --io-save=in.raw --out=ours.png; }
pnmtopng() { /usr/bin/pnmtopng in.ppm > out_netpbm.png; }
vips() { /usr/bin/vips copy in.ppm out_vips.png; }
convert() { /usr/bin/convert in.ppm out_im.png; }
gm() { /usr/bin/gm convert in.ppm out_gm.png; }
