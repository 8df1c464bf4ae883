# Step through a folder of 8 photos of 12 megapixels (4000 x 3000 JPEG,
# quality 90) in a viewer, maximised on a 1600 x 1000 screen: from the key
# press until the next photo is on the screen, fitted. Before each step the
# viewer shows its photo for DWELL milliseconds (default 400), as a person
# looks at it; viewers that read ahead (ours, qimgv, geeqie) decode the
# neighbours meanwhile, feh does not. Run by bench/viewers.sh (not
# compare.sh or paired.sh); the open of the first photo is printed too.
# BENCH_SIZE=WxH steps through grained photos of that size (viewer_common.inc).
source "$(dirname "${BASH_SOURCE[0]}")/photos_common.inc"
source "$(dirname "${BASH_SOURCE[0]}")/viewer_common.inc"
steps=7
phases="step1 steps open"
# The photos alone in a folder (make_photos keeps its source picture beside them).
setup() {
  if [[ -n ${BENCH_SIZE:-} ]]; then make_grained_photos photos 8; else make_photos photos 8; fi
  mkdir -p steps
  local f
  for f in photos/photo*.jpg; do [[ -e steps/${f##*/} ]] || ln "$f" "steps/${f##*/}"; done
}
picture=steps/photo001.jpg
