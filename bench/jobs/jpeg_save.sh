# Encode a 24-megapixel photo-like image (6000 x 4000) as JPEG, quality 90, 4:2:0.
# ours reads our raw bitmap stream (made once from the picture), the others
# read the same pixels as PPM. ours goes through the I/O object's
# SaveToFileJPEG; CODEC_ONLY=1 calls the codec directly.
setup() {
  [[ -f in.ppm ]] || "$BENCH_BIN/bench_quantize" --make-ppm=in.ppm
  [[ -f in.jpg ]] || command cjpeg -quality 90 -outfile in.jpg in.ppm
  [[ -f in.raw ]] || "$BENCH_BIN/bench_jpeg" --to-raw=in.jpg --out=in.raw
}
ours() { if [[ -n ${CODEC_ONLY:-} ]]; then "$BENCH_BIN/bench_jpeg" --save=in.raw --out=ours.jpg; else "$BENCH_BIN/bench_jpeg" --io-save=in.raw --out=ours.jpg; fi; }
cjpeg() { command cjpeg -quality 90 -outfile out_cjpeg.jpg in.ppm; }
vips() { command vips copy in.ppm "out_vips.jpg[Q=90]"; }
convert() { command convert in.ppm -quality 90 -sampling-factor 2x2 out_im.jpg; }
gm() { command gm convert in.ppm -quality 90 -sampling-factor 2x2 out_gm.jpg; }
