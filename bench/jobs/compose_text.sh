# A three-line caption on a half-transparent box across the bottom of a
# 24-megapixel image (target: under 0.5 s, at most one extra copy of the
# image). ours: bench/edit_tool (undo point included); convert: a
# translucent rectangle and the text drawn on the same image.
source "$jobs_dir/compose_common.inc"
measure_rss=1
check_output() { if [[ $1 == ours ]]; then expect_log ours '^text 24 MP: '; else check_declared "$1"; fi; }
ours() { QT_QPA_PLATFORM=offscreen "$BENCH_BIN/edit_tool" --text; }
convert() { /usr/bin/convert big.mpc -fill '#0000ff80' -draw 'rectangle 0,3660 5999,3999' -fill black -pointsize 72 -annotate +4+3750 'A caption across the picture' out.mpc; }
