# 6000 x 4000 24-bit to 1500x1000 (bicubic, reduced).
size=1500x1000 scale=0.25 ours_filter=11 vips_kernel=cubic magick_filter=Catrom
# shellcheck source=bench/jobs/resample_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/resample_common.inc"
