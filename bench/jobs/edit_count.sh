# Distinct colours of a 100-megapixel image. ours: "Count colors used"
# (bench/edit_tool, image made in memory); convert: "%k" of a 100-megapixel
# noise image it reads from its own fast format.
setup() {
  [[ -f noise.mpc ]] || /usr/bin/convert -size 12500x8000 xc: +noise Random -depth 8 noise.mpc
}
ours() { QT_QPA_PLATFORM=offscreen "$BENCH_BIN/edit_tool" --count; }
convert() { /usr/bin/convert noise.mpc -format %k info:; }
# Each prints its count of colours.
check_output() {
  case $1 in
    ours) expect_log ours '^count 100 MP: [0-9]{6,} colours' ;;
    convert) expect_log convert '^[0-9]{6,}$' ;;
  esac
}
