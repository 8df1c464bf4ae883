# The folder thumbnail of cmdline_thumbnail through the batch engine: the 100
# photos of cmdline_folder (4000 x 3000 JPEG) resized to 400 pixels wide
# (Lanczos3) and written as JPEG quality 85 by our batch run from stored
# settings, beside vipsthumbnail (Q=85). Every tool runs on the same three
# CPUs (BATCH_CPUS, a taskset list, default 0-2); "one_core" is our run on
# the first of them alone. `bench/paired.sh batch_thumbnail` prints the goals
# from one interleaved run: one_core/ours at least 2.5 (the rows on three
# cores) and vips/ours at least 1.5, beside each tool's processor time and
# the cores it kept busy (its processor time over its wall time): on three
# cores that others use as well, ours keeps fewer than three busy, and the
# ratio to one core says more about the load than about ours.
# CMDLINE_PHOTOS=N as in cmdline_folder.
# shellcheck source=bench/jobs/cmdline_folder.sh
source "$(dirname "${BASH_SOURCE[0]}")/cmdline_folder.sh"
unset -f convert gm  # cmdline_folder's peers make PNG at 1600 pixels

cpus=${BATCH_CPUS:-0-2}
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
vips() { fresh && taskset -c "$cpus" /usr/bin/vipsthumbnail --size 400x -o "$PWD/out/%s_thumb.jpg[Q=85]" "$input_dir"/*.jpg; }
