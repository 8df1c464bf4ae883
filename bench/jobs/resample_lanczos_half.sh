# The 24-bit picture (6000 x 4000, or BENCH_SIZE) halved on both sides
# (Lanczos3, reduced).
scale=0.5 ours_filter=5 vips_kernel=lanczos3 magick_filter=Lanczos
# shellcheck source=bench/jobs/resample_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/resample_common.inc"
