# The 5 x 5 maximum filter on 6000 x 4000 24-bit (bench/jobs/rank_common.inc).
side=5
# shellcheck source=bench/jobs/rank_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/rank_common.inc"
