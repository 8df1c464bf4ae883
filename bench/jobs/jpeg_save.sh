# Encode a 24-megapixel photo-like image (6000 x 4000) as JPEG, quality 90, 4:2:0.
# ours reads our raw bitmap stream (made once from the picture), the others
# read the same pixels as PPM. ours goes through the I/O object's
# SaveToFileJPEG; CODEC_ONLY=1 calls the codec directly.
setup() {
  [[ -f in.ppm ]] || "$BENCH_BIN/bench_quantize" --make-ppm=in.ppm
  [[ -f in.jpg ]] || /usr/bin/cjpeg -quality 90 -outfile in.jpg in.ppm
  [[ -f in.raw ]] || "$BENCH_BIN/bench_jpeg" --to-raw=in.jpg --out=in.raw
}
outputs=([ours]=ours.jpg [cjpeg]=out_cjpeg.jpg [vips]=out_vips.jpg [convert]=out_im.jpg [gm]=out_gm.jpg)
output_size="6000 4000"
ours() { if [[ -n ${CODEC_ONLY:-} ]]; then "$BENCH_BIN/bench_jpeg" --save=in.raw --out=ours.jpg; else "$BENCH_BIN/bench_jpeg" --io-save=in.raw --out=ours.jpg; fi; }
cjpeg() { /usr/bin/cjpeg -quality 90 -outfile out_cjpeg.jpg in.ppm; }
vips() { /usr/bin/vips copy in.ppm "out_vips.jpg[Q=90]"; }
convert() { /usr/bin/convert in.ppm -quality 90 -sampling-factor 2x2 out_im.jpg; }
gm() { /usr/bin/gm convert in.ppm -quality 90 -sampling-factor 2x2 out_gm.jpg; }
