# 6000 x 4000 24-bit to 1500x1000 (Lanczos3, reduced).
size=1500x1000 scale=0.25 ours_filter=5 vips_kernel=lanczos3 magick_filter=Lanczos
# shellcheck source=bench/jobs/resample_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/resample_common.inc"
