# A batch of 200 photos (4000 x 3000 JPEG) resized to 1600 pixels wide with
# Lanczos3, given a watermark picture and written as JPEG quality 85: our
# batch run from stored settings beside a vips loop and ImageMagick's and
# GraphicsMagick's mogrify. BATCH_PHOTOS=N converts N photos instead.
input_dir="$(dirname "$work")/batch-photos-input"
photos=${BATCH_PHOTOS:-200}

# shellcheck source=/dev/null
source "$jobs_dir/photos_common.inc"

setup() {
  make_photos "$input_dir/photos" "$photos"
  # The watermark: a 200 x 60 picture, white where it is transparent.
  /usr/bin/convert -size 200x60 xc:white -fill '#204080' -draw 'rectangle 10,10 190,50' "$input_dir/mark.png"
  /usr/bin/convert "$input_dir/mark.png" -transparent white "$input_dir/mark_alpha.png"
  # Our stored settings: resize to 1600 wide, the picture at (20, 20).
  write_batch_settings "$work/settings/settings.ini" "$work/out" 1600 "ElGroupBox17_Checked=True
Edit49_Text=$input_dir/mark.png
Edit10_Text=20
UpDown43_Position=20
Edit11_Text=20
UpDown44_Position=20"
  if [[ ! -x "$BENCH_BIN/batch_tool" ]]; then
    echo "batch_photos: build/bin/batch_tool is missing" >&2
    exit 1
  fi
}

outputs=([ours]=out [convert]=out [gm]=out [vips]=out)
output_size="1600 1200"
output_count=$photos
fresh() { rm -rf out && mkdir out; }

ours() { fresh && "$BENCH_BIN/batch_tool" "$work/settings" "$input_dir/photos"; }
convert() {
  fresh && /usr/bin/mogrify -path out -filter Lanczos -resize 1600x -draw "image over 20,20 0,0 '$input_dir/mark_alpha.png'" \
    -quality 85 "$input_dir"/photos/*.jpg
}
# gm mogrify puts an absolute input path below the output folder: the
# inputs are named from their own folder.
gm() {
  fresh && (cd "$input_dir/photos" && /usr/bin/gm mogrify -output-directory "$work/out" -filter Lanczos -resize 1600x \
    -draw "image over 20,20 0,0 '$input_dir/mark_alpha.png'" -quality 85 ./*.jpg)
}
vips() {
  fresh
  local f base
  for f in "$input_dir"/photos/*.jpg; do
    base=$(basename "$f" .jpg)
    /usr/bin/vips resize "$f" "out/$base.v" 0.4 --kernel lanczos3 || return
    /usr/bin/vips composite2 "out/$base.v" "$input_dir/mark_alpha.png" "out/$base.jpg[Q=85]" over --x 20 --y 20 || return
    rm -f "out/$base.v"
  done
  return 0
}
