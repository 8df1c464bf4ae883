# Distinct colours of a 100-megapixel image. ours: "Count colors used"
# (bench/edit_tool, image made in memory); convert: "%k" of a 100-megapixel
# noise image it reads from its own fast format.
# shellcheck source=bench/jobs/magick_policy.inc
source "$(dirname "${BASH_SOURCE[0]}")/magick_policy.inc"
setup() {
  write_magick_policy magick
  [[ -f noise.mpc && -f noise.cache ]] ||
    MAGICK_CONFIGURE_PATH=magick /usr/bin/convert -size 12500x8000 xc: +noise Random -depth 8 noise.mpc
}
ours() { QT_QPA_PLATFORM=offscreen "$BENCH_BIN/edit_tool" --count; }
convert() { MAGICK_CONFIGURE_PATH=magick /usr/bin/convert noise.mpc -format %k info:; }
# Each prints its count of colours.
check_output() {
  case $1 in
    ours) expect_log ours '^count 100 MP: [0-9]{6,} colours' ;;
    convert) expect_log convert '^[0-9]{6,}$' ;;
  esac
}
