# Decode a 24-megapixel photo-like PNG (6000 x 4000, 24-bit, written by
# pnmtopng with its defaults). ours: the I/O object's LoadFromFilePNG into a
# 24-bit bitmap. pngtopnm (netpbm over libpng), convert and gm write PPM to
# /dev/null; vips computes the average (a full decode, nothing written).
setup() {
  [[ -f in.ppm ]] || "$BENCH_BIN/bench_quantize" --make-ppm=in.ppm
  [[ -f in.png ]] || /usr/bin/pnmtopng in.ppm > in.png
}
# The decoders write to /dev/null (or only average): ours prints the size it
# decoded, vips the average; the others are checked by their status.
check_output() {
  case $1 in
    ours) expect_log ours '^6000 4000$' ;;
    vips) expect_log vips '^[0-9.]+$' ;;
  esac
}
ours() { "$BENCH_BIN/bench_png" --io-load=in.png; }
pngtopnm() { /usr/bin/pngtopnm in.png > /dev/null; }
vips() { /usr/bin/vips avg in.png; }
convert() { /usr/bin/convert in.png ppm:/dev/null; }
gm() { /usr/bin/gm convert in.png ppm:/dev/null; }
