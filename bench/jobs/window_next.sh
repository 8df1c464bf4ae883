# Step through a folder of 8 photos of 12 megapixels in the main window
# (1280 x 800, offscreen), each step until the next photo is shown fitted.
# window_tool prints the mean and worst time of a step. Before each step the
# window runs DWELL milliseconds (default 400: a person looking at the
# photo, while the viewer decodes the folder's neighbours in the
# background); DWELL=0 steps back to back (nothing decoded ahead). vips makes
# the same 8 view-sized images with shrink-on-load.
source "$(dirname "${BASH_SOURCE[0]}")/photos_common.inc"
setup() { make_photos photos 8; }
ours() { QT_QPA_PLATFORM=offscreen MORVANE_HOME="$work/home" "$BENCH_BIN/window_tool" photos/photo001.jpg --next --dwell="${DWELL:-400}"; }
vips() { for f in photos/photo*.jpg; do command vips thumbnail "$f" thumb.v 1280 --height 800; done; }
