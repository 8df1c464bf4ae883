# The batch of batch_photos.sh (200 photos of 4000 x 3000 resized to 1600
# wide with Lanczos3, a watermark picture, JPEG quality 85) through the batch
# window ("ours": "Add all", "Convert", the run on its workers while the
# window handles events), every tool on the same three CPUs (BATCH_CPUS, a
# taskset list, default 0-2), beside: the window on the first of them alone
# ("one_core"), the same settings run by the engine alone ("engine") and
# batch_photos' vips loop ("vips"). `bench/paired.sh batch_window` prints
# from one interleaved run one_core/ours, which should be at least 2.5 (the
# rows on three cores), and engine/ours, which should stay above 0.95. The
# window's tool also prints the longest delay of its events during the run.
# BATCH_PHOTOS=N converts N photos instead.
# shellcheck source=/dev/null
source "$jobs_dir/batch_photos.sh"
unset -f convert gm

cpus=${BATCH_CPUS:-0-2}
one_cpu=${cpus%%[-,]*}
job_peers=(one_core engine vips)

eval "$(declare -f setup | sed '1s/^setup/setup_photos/')"
setup() {
  setup_photos
  if [[ ! -x "$BENCH_BIN/batchwindow_tool" ]]; then
    echo "batch_window: build/bin/batchwindow_tool is missing" >&2
    exit 1
  fi
}

# Each run must leave one 1600 x 1200 picture a photo (bench/checks.sh).
outputs=([ours]=out [one_core]=out [engine]=out [vips]=out)
output_size="1600 1200"
output_count=$photos
eval "$(declare -f vips | sed '1s/^vips/vips_loop/')"
ours() { fresh && taskset -c "$cpus" "$BENCH_BIN/batchwindow_tool" "$work/settings" "$input_dir/photos"; }
one_core() { fresh && taskset -c "$one_cpu" "$BENCH_BIN/batchwindow_tool" "$work/settings" "$input_dir/photos"; }
engine() { fresh && taskset -c "$cpus" "$BENCH_BIN/batch_tool" "$work/settings" "$input_dir/photos"; }
# The loop in a subshell kept to the CPUs.
vips() (
  taskset -pc "$cpus" "$BASHPID" >/dev/null && vips_loop
)
