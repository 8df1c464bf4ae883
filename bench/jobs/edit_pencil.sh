# A pencil stroke on a 48-megapixel image shown fitted: each segment repaints
# only its dirty rectangle; bench/edit_tool prints the worst frame time
# (target: under 16 ms). No peer draws interactively.
ours() { QT_QPA_PLATFORM=offscreen "$BENCH_BIN/edit_tool" --pencil; }
check_output() { expect_log ours '^pencil 48 MP: worst frame '; }
