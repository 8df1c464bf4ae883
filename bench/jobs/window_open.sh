# Open a 24-megapixel photo (6000 x 4000 JPEG, quality 90) in a viewer,
# maximised on a 1600 x 1000 screen: from the start of the viewer's process
# until the photo is on the screen, fitted. Run by bench/viewers.sh (not
# compare.sh or paired.sh): our mvn beside qimgv, feh (--scale-down, so
# that it fits the photo too) and geeqie, each on a settings folder of its
# own. The photo is alone in its folder, so no viewer reads neighbours.
# BENCH_SIZE=WxH opens a grained photo of that size (viewer_common.inc).
source "$(dirname "${BASH_SOURCE[0]}")/photos_common.inc"
source "$(dirname "${BASH_SOURCE[0]}")/viewer_common.inc"
steps=0
phases=open
setup() {
  mkdir -p open
  if [[ -n ${BENCH_SIZE:-} ]]; then
    make_grained_photos photos 1
    [[ -e open/photo.jpg ]] || ln photos/photo001.jpg open/photo.jpg
    return
  fi
  [[ -f in.ppm ]] || "$BENCH_BIN/bench_quantize" --make-ppm=in.ppm
  [[ -f open/photo.jpg ]] || command cjpeg -quality 90 -outfile open/photo.jpg in.ppm
}
picture=open/photo.jpg
