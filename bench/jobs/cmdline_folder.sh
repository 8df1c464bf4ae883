# A folder of 100 photos of 12 megapixels (4000 x 3000 JPEG) converted to PNG
# with a resize to 1600 pixels wide (Lanczos3): `mvn 'in/*.jpg' -resize=...
# --output=out/*_small.png` beside ImageMagick's mogrify, GraphicsMagick's
# mogrify and a vips loop. The PNG settings differ: ours level 5, no filter;
# vips level 6, no filter; mogrify and gm quality 75 (level 7, adaptive
# filters). CMDLINE_PHOTOS=N converts N photos instead (the folder holds
# exactly N, made once and kept).
input_dir="$(dirname "$work")/cmdline-folder-input"
photos=${CMDLINE_PHOTOS:-100}

# shellcheck source=/dev/null
source "$jobs_dir/photos_common.inc"

setup() {
  make_photos "$input_dir" "$photos"
  # The timings mean nothing unless our conversion works.
  if ! "$MVN" "$input_dir/photo001.jpg" '--output=check/*.png' || [[ ! -s check/photo001.png ]]; then
    echo "cmdline_folder: mvn cannot convert JPEG to PNG in this build" >&2
    exit 1
  fi
}

outputs=([ours]=out [convert]=out [gm]=out [vips]=out)
output_size="1600 1200"
output_count=$photos
fresh() { rm -rf out && mkdir out; }

ours() { fresh && "$MVN" "$input_dir/*.jpg" '-resize=(1600,0,5)' '--output=out/*_small.png'; }
convert() { fresh && /usr/bin/mogrify -path out -format png -filter Lanczos -resize 1600x "$input_dir"/*.jpg; }
# gm mogrify puts an absolute input path below the output folder: the
# inputs are named from their own folder.
gm() {
  fresh && (cd "$input_dir" && /usr/bin/gm mogrify -output-directory "$work/out" -format png -filter Lanczos \
    -resize 1600x ./*.jpg)
}
vips() {
  fresh
  local f
  for f in "$input_dir"/*.jpg; do
    /usr/bin/vips resize "$f" "out/$(basename "$f" .jpg)_small.png" 0.4 --kernel lanczos3 || return
  done
}
