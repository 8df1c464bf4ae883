# A 2000 x 1500 picture laid over a 24-megapixel image at half opacity
# (target: under 0.5 s, at most one extra copy of the image). ours:
# bench/edit_tool (undo copy included); convert: a dissolve of the same
# sizes.
source "$jobs_dir/compose_common.inc"
measure_rss=1
check_output() { if [[ $1 == ours ]]; then expect_log ours '^image 24 MP: '; else check_declared "$1"; fi; }
ours() { QT_QPA_PLATFORM=offscreen "$BENCH_BIN/edit_tool" --image; }
convert() { /usr/bin/convert big.mpc mark.mpc -geometry +100+100 -compose dissolve -define compose:args=50 -composite out.mpc; }
