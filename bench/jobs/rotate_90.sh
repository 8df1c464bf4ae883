# The 24-bit picture of the resample jobs (6000 x 4000, or BENCH_SIZE)
# turned by a quarter turn, PPM in and out: `mvn -rotate=(90,0)` (nearest
# neighbour: the pixels moved exactly) beside `vips rot d90`.
# shellcheck source=bench/jobs/picture_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/picture_common.inc"

setup() { make_picture; }

# Every tool writes a new file: replacing one would add our save's flush to
# disk before the rename (kept for safety) to what is timed.
job_peers=(vips)
outputs=([ours]=out [vips]=out_vips.ppm)
output_size="$height $width"
output_count=1
ours() { rm -rf out && mkdir out && "$MVN" "$input_dir/in.ppm" '-rotate=(90,0)' '--output=out/*.ppm'; }
vips() { /usr/bin/vips rot "$input_dir/in.ppm" out_vips.ppm d90; }
