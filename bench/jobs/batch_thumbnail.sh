# The folder thumbnail of cmdline_thumbnail through the batch engine: the 100
# photos of cmdline_folder (4000 x 3000 JPEG) resized to 400 pixels wide
# (Lanczos3) and written as JPEG quality 85 by our batch run from stored
# settings, beside vipsthumbnail (Q=85). Every tool runs on the same three
# CPUs (BATCH_CPUS, a taskset list; by default the first three this script
# may use, so that `taskset -c 5-7 bench/paired.sh ...` runs them on 5-7);
# "one_core" is our run on the first of them alone. `bench/paired.sh batch_thumbnail` prints the goals
# from one interleaved run: one_core/ours at least 2.5 (the rows on three
# cores) and vips/ours at least 1.5, beside each tool's processor time and
# the cores it kept busy (its processor time over its wall time): on three
# cores that others use as well, ours keeps fewer than three busy, and the
# ratio to one core says more about the load than about ours.
# CMDLINE_PHOTOS=N as in cmdline_folder.
# shellcheck source=bench/jobs/cmdline_folder.sh
source "$(dirname "${BASH_SOURCE[0]}")/cmdline_folder.sh"
unset -f convert gm  # cmdline_folder's peers make PNG at 1600 pixels

# The first three CPUs of a list such as 0-2 or 1,3,5-7.
first_three() {
  tr ',' '\n' <<<"$1" | awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }' | head -3 | paste -sd,
}
cpus=${BATCH_CPUS:-$(first_three "$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)")}
one_cpu=${cpus%%[-,]*}
job_peers=(one_core vips)

setup() {
  make_photos "$input_dir" "$photos"
  write_batch_settings "$work/settings/settings.ini" "$work/out" 400
  if [[ ! -x "$BENCH_BIN/batch_tool" ]]; then
    echo "batch_thumbnail: build/bin/batch_tool is missing" >&2
    exit 1
  fi
}

# Each run must leave one 400 x 300 thumbnail a photo (bench/checks.sh).
outputs=([ours]=out [one_core]=out [vips]=out)
output_size="400 300"
output_count=$photos
ours() { fresh && taskset -c "$cpus" "$BENCH_BIN/batch_tool" "$work/settings" "$input_dir"; }
one_core() { fresh && taskset -c "$one_cpu" "$BENCH_BIN/batch_tool" "$work/settings" "$input_dir"; }
# vipsthumbnail as three processes, each over a third of the list with one
# thread (VIPS_CONCURRENCY=1): one start each, every core busy; xargs fails
# when any of its runs failed.
vips() {
  fresh && printf '%s\0' "$input_dir"/*.jpg |
    VIPS_CONCURRENCY=1 taskset -c "$cpus" xargs -0 -n $(((photos + 2) / 3)) -P 3 \
    /usr/bin/vipsthumbnail --size 400x -o "$PWD/out/%s_thumb.jpg[Q=85]"
}
