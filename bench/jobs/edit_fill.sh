# Flood fill of a 50-megapixel uniform image (8660 x 5774) from one corner.
# ours: the main window's fill tool (bench/edit_tool, image made in memory);
# convert and gm: the same fill on a canvas they make themselves, to a
# throw-away file in their own fast format.
outputs=([convert]=out.mpc [gm]=out.miff)
output_size="8660 5774"
ours() { QT_QPA_PLATFORM=offscreen "$BENCH_BIN/edit_tool" --fill; }
convert() { /usr/bin/convert -size 8660x5774 xc:gray -fill blue -draw 'color 10,10 floodfill' out.mpc; }
gm() { /usr/bin/gm convert -size 8660x5774 xc:gray -fill blue -draw 'color 10,10 floodfill' out.miff; }
check_output() { if [[ $1 == ours ]]; then expect_log ours '^fill 50 MP: '; else check_declared "$1"; fi; }
