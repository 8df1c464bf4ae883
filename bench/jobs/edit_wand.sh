# Magic wand (connected region, into the selection mask) on a 50-megapixel
# uniform image; no peer has a selection, so ours stands alone (its own time
# is printed by bench/edit_tool).
ours() { QT_QPA_PLATFORM=offscreen "$BENCH_BIN/edit_tool" --wand; }
check_output() { expect_log ours '^wand 50 MP: '; }
