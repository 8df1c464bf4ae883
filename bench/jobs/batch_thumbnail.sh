# The folder thumbnail of cmdline_thumbnail through the batch engine: the 100
# photos of cmdline_folder (4000 x 3000 JPEG) resized to 400 pixels wide
# (Lanczos3) and written as JPEG quality 85 by our batch run from stored
# settings, beside vipsthumbnail. CMDLINE_PHOTOS=N as in cmdline_folder.
# shellcheck source=bench/jobs/cmdline_folder.sh
source "$(dirname "${BASH_SOURCE[0]}")/cmdline_folder.sh"
unset -f convert gm  # cmdline_folder's peers make PNG at 1600 pixels

setup() {
  make_photos "$input_dir" "$photos"
  write_batch_settings "$work/settings/settings.ini" "$work/out" 400
  if [[ ! -x "$BENCH_BIN/batch_tool" ]]; then
    echo "batch_thumbnail: build/bin/batch_tool is missing" >&2
    exit 1
  fi
}

output_size="400 300"
ours() { fresh && "$BENCH_BIN/batch_tool" "$work/settings" "$input_dir"; }
vips() { fresh && /usr/bin/vipsthumbnail --size 400x -o "$PWD/out/%s_thumb.jpg[Q=85]" "$input_dir"/*.jpg; }
