# The batch of batch_photos.sh (200 photos of 4000 x 3000 resized to 1600
# wide with Lanczos3, a watermark picture, JPEG quality 85) through the batch
# window ("ours": "Add all", "Convert", the run on its worker while the
# window handles events) beside the same settings run by the engine alone
# ("engine"): bench/paired.sh batch_window 3 engine gives engine/ours, which
# should stay above 0.95. The window's tool also prints the longest delay of
# its events during the run. BATCH_PHOTOS=N converts N photos instead.
# shellcheck source=/dev/null
source "$jobs_dir/batch_photos.sh"

eval "$(declare -f setup | sed '1s/^setup/setup_photos/')"
setup() {
  setup_photos
  if [[ ! -x "$BENCH_BIN/batchwindow_tool" ]]; then
    echo "batch_window: build/bin/batchwindow_tool is missing" >&2
    exit 1
  fi
}

ours() { fresh && "$BENCH_BIN/batchwindow_tool" "$work/settings" "$input_dir/photos"; }
engine() { fresh && "$BENCH_BIN/batch_tool" "$work/settings" "$input_dir/photos"; }
outputs[engine]=out
