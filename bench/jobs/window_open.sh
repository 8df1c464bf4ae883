# Open a 24-megapixel photo (6000 x 4000 JPEG, quality 90) until the main
# window shows it fitted in a 1280 x 800 window, process start included.
# ours: the main window offscreen (bench/window_tool), which decodes at the
# DCT scale the view needs; vips: thumbnail with shrink-on-load to the view's
# size, written to a small file.
setup() {
  [[ -f in.ppm ]] || "$BENCH_BIN/bench_quantize" --make-ppm=in.ppm
  [[ -f photo.jpg ]] || command cjpeg -quality 90 -outfile photo.jpg in.ppm
}
ours() { QT_QPA_PLATFORM=offscreen MORVANE_HOME="$work/home" "$BENCH_BIN/window_tool" photo.jpg; }
vips() { command vips thumbnail photo.jpg thumb.v 1280 --height 800; }
