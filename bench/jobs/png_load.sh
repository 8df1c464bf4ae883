# Decode a 24-megapixel photo-like PNG (6000 x 4000, 24-bit, written by
# pnmtopng with its defaults). ours: the I/O object's LoadFromFilePNG into a
# 24-bit bitmap. pngtopnm (netpbm over libpng), convert and gm write PPM to
# /dev/null; vips computes the average (a full decode, nothing written).
setup() {
  [[ -f in.ppm ]] || "$BENCH_BIN/bench_quantize" --make-ppm=in.ppm
  [[ -f in.png ]] || command pnmtopng in.ppm > in.png
}
ours() { "$BENCH_BIN/bench_png" --io-load=in.png; }
pngtopnm() { command pngtopnm in.png > /dev/null; }
vips() { command vips avg in.png; }
convert() { command convert in.png ppm:/dev/null; }
gm() { command gm convert in.png ppm:/dev/null; }
