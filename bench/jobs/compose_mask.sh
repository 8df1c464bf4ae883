# A mask frame over a 24-megapixel image (target: under 1 s): the frame
# stretched to the image, its red channel the opacity of the frame over the
# image. ours: bench/edit_tool (image made in memory, undo point
# included); convert: the frame stretched and used as the mask of a white
# layer over the image.
source "$jobs_dir/compose_common.inc"
measure_rss=1
check_output() { if [[ $1 == ours ]]; then expect_log ours '^mask 24 MP: '; else check_declared "$1"; fi; }
ours() { QT_QPA_PLATFORM=offscreen "$BENCH_BIN/edit_tool" --mask; }
convert() { /usr/bin/convert big.mpc \( frame.mpc -resize '6000x4000!' \) -negate +swap \( +clone -fill white -colorize 100 \) +swap -compose over -composite out.mpc; }
