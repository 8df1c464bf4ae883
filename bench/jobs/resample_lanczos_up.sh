# 6000 x 4000 24-bit to 12000x8000 (Lanczos3, enlarged).
size=12000x8000 scale=2 ours_filter=5 vips_kernel=lanczos3 magick_filter=Lanczos
# shellcheck source=bench/jobs/resample_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/resample_common.inc"
