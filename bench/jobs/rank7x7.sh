# The 7 x 7 maximum filter on 6000 x 4000 24-bit (bench/jobs/rank_common.inc).
side=7
# shellcheck source=bench/jobs/rank_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/rank_common.inc"
