# Decode a 24-megapixel photo-like JPEG (6000 x 4000, quality 90, 4:2:0).
# ours: the I/O object's LoadFromFileJPEG into a 24-bit bitmap; CODEC_ONLY=1
# calls the codec directly (JPEG_SCALE=N from SCALE, default 1).
# djpeg writes PPM to /dev/null; convert and gm likewise; vips computes the
# average (a full decode, nothing written).
setup() {
  [[ -f in.ppm ]] || "$BENCH_BIN/bench_quantize" --make-ppm=in.ppm
  [[ -f in.jpg ]] || /usr/bin/cjpeg -quality 90 -outfile in.jpg in.ppm
}
# The decoders write to /dev/null (or only average): ours prints the size it
# decoded (the codec alone, CODEC_ONLY, nothing), vips the average; the
# others are checked by their status.
check_output() {
  case $1 in
    ours) [[ -n ${CODEC_ONLY:-} ]] || expect_log ours '^6000 4000$' ;;
    vips) expect_log vips '^[0-9.]+$' ;;
  esac
}
scale_arg() { case "${SCALE:-1}" in 1) echo "";; 2) echo "-scale 1/2";; 3) echo "-scale 1/4";; 4) echo "-scale 1/8";; esac; }
ours() { if [[ -n ${CODEC_ONLY:-} ]]; then "$BENCH_BIN/bench_jpeg" --load=in.jpg --scale="${SCALE:-1}"; else "$BENCH_BIN/bench_jpeg" --io-load=in.jpg; fi; }
djpeg() { /usr/bin/djpeg $(scale_arg) -outfile /dev/null in.jpg; }
vips() { /usr/bin/vips avg in.jpg; }
convert() { /usr/bin/convert in.jpg ppm:/dev/null; }
gm() { /usr/bin/gm convert in.jpg ppm:/dev/null; }
