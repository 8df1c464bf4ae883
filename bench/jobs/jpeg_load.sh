# Decode a 24-megapixel photo-like JPEG (6000 x 4000, quality 90, 4:2:0).
# ours: the I/O object's LoadFromFileJPEG into a 24-bit bitmap; CODEC_ONLY=1
# calls the codec directly (JPEG_SCALE=N from SCALE, default 1).
# djpeg writes PPM to /dev/null; convert and gm likewise; vips computes the
# average (a full decode, nothing written).
setup() {
  [[ -f in.ppm ]] || "$BENCH_BIN/bench_quantize" --make-ppm=in.ppm
  [[ -f in.jpg ]] || command cjpeg -quality 90 -outfile in.jpg in.ppm
}
scale_arg() { case "${SCALE:-1}" in 1) echo "";; 2) echo "-scale 1/2";; 3) echo "-scale 1/4";; 4) echo "-scale 1/8";; esac; }
ours() { if [[ -n ${CODEC_ONLY:-} ]]; then "$BENCH_BIN/bench_jpeg" --load=in.jpg --scale="${SCALE:-1}"; else "$BENCH_BIN/bench_jpeg" --io-load=in.jpg; fi; }
djpeg() { command djpeg $(scale_arg) -outfile /dev/null in.jpg; }
vips() { command vips avg in.jpg; }
convert() { command convert in.jpg ppm:/dev/null; }
gm() { command gm convert in.jpg ppm:/dev/null; }
