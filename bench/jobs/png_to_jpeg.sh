# A PNG of the 24-bit picture of the resample jobs (6000 x 4000, or
# BENCH_SIZE; zlib level 6, no filter, made by vips) converted to JPEG at
# quality 85 (4:2:0, baseline): `mvn in.png -jpeg=(85,0,1,1,1,0)` beside
# `vips copy in.png out.jpg[Q=85]`.
# shellcheck source=bench/jobs/picture_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/picture_common.inc"

setup() {
  make_picture
  [[ -f "$input_dir/in.png" ]] || /usr/bin/vips copy "$input_dir/in.ppm" "$input_dir/in.png"
}

job_peers=(vips)
outputs=([ours]=out [vips]=out_vips.jpg)
output_size="$width $height"
output_count=1
ours() { rm -rf out && mkdir out && "$MVN" "$input_dir/in.png" '-jpeg=(85,0,1,1,1,0)' '--output=out/*.jpg'; }
vips() { /usr/bin/vips copy "$input_dir/in.png" 'out_vips.jpg[Q=85]'; }
