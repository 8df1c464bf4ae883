# One undoable editing step (undo point, then Negative) on a 24-megapixel
# image; bench/edit_tool prints how much the peak resident memory grew
# (target: at most one copy of the image, 69 MiB). convert: the same
# negative in memory, for the process's peak beside ours.
measure_rss=1
outputs=([convert]=out.mpc)
output_size="6000 4000"
ours() { QT_QPA_PLATFORM=offscreen "$BENCH_BIN/edit_tool" --undo; }
convert() { /usr/bin/convert -size 6000x4000 xc:gray -negate out.mpc; }
check_output() { if [[ $1 == ours ]]; then expect_log ours '^undo step 24 MP: '; else check_declared "$1"; fi; }
