# Shrink-on-load of 24-megapixel photos: 10 photos of 6000 x 4000 (JPEG,
# quality 90) to 1500 pixels wide, Lanczos3, written as JPEG quality 85
# (4:2:0, baseline, standard Huffman tables): `mvn 'in/*.jpg' -resize=...`
# beside vipsthumbnail. Both decode at 1/2 (3000 x 2000: twice the target)
# and resample the rest. Both convert the photos in parallel, one per core
# (the cores this job may use): mvn given the list converts one photo per
# core, each with one thread for its passes; vipsthumbnail runs as one
# process per core over the list (xargs -P), each with one thread
# (VIPS_CONCURRENCY=1). Each vipsthumbnail process starts vips anew, which
# takes about half a second of processor time: one at a time, in one
# process over the list, vipsthumbnail was 0.88 times ours started once per
# photo (at load 24). bench/goals.sh prints the ratio with the distance of
# our result and vipsthumbnail's from the exact reduction (at 1500 and 750
# wide: shrink_distance.sh). SHRINK_PHOTOS=N converts N
# photos instead, BENCH_SIZE=WxH photos of another size (of 3:2).
bench_size=${BENCH_SIZE:-6000x4000}
input_dir="$(dirname "$work")/photos-24mp"
[[ $bench_size == 6000x4000 ]] || input_dir="$(dirname "$work")/photos-$bench_size"
photos=${SHRINK_PHOTOS:-10}

# shellcheck source=/dev/null
source "$jobs_dir/photos_common.inc"

setup() { make_photos "$input_dir" "$photos" "$bench_size"; }

outputs=([ours]=out [vips]=out)
output_size="1500 1000"
output_count=$photos
fresh() { rm -rf out && mkdir out; }

ours() { fresh && "$MVN" "$input_dir/*.jpg" '-resize=(1500,0,5)' '-jpeg=(85,0,1,1,1,0)' '--output=out/*.jpg'; }
# vipsthumbnail takes a relative output name from the input's folder; xargs
# fails when any of its runs failed.
vips() {
  fresh && printf '%s\0' "$input_dir"/*.jpg |
    VIPS_CONCURRENCY=1 xargs -0 -n 1 -P "$(nproc)" /usr/bin/vipsthumbnail --size 1500x -o "$PWD/out/%s.jpg[Q=85]"
}
