# 6000 x 4000 24-bit to 12000x8000 (bicubic, enlarged).
size=12000x8000 scale=2 ours_filter=11 vips_kernel=cubic magick_filter=Catrom
# shellcheck source=bench/jobs/resample_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/resample_common.inc"
