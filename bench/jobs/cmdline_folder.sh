# A folder of 100 photos of 12 megapixels (4000 x 3000 JPEG) converted to PNG
# with a resize to 1600 pixels wide (Lanczos3): `mvn 'in/*.jpg' -resize=...
# --output=out/*_small.png` beside ImageMagick's mogrify, GraphicsMagick's
# mogrify and a vips loop. CMDLINE_PHOTOS=N converts N photos instead (the
# folder holds exactly N, made once and kept).
input_dir="$(dirname "$work")/cmdline-folder-input"
photos=${CMDLINE_PHOTOS:-100}

setup() {
  mkdir -p "$input_dir"
  if [[ ! -f "$input_dir/base.ppm" ]]; then
    /usr/bin/convert -size 4000x3000 -seed 11 plasma:fractal -blur 0x1 -depth 8 "$input_dir/base.ppm"
  fi
  for ((i = 1; i <= photos; i++)); do
    local name
    name=$(printf '%s/photo%03d.jpg' "$input_dir" "$i")
    [[ -f $name ]] || /usr/bin/convert "$input_dir/base.ppm" -roll "+$((i * 150))+$((i * 90))" -quality 90 "$name"
  done
  # Photos of an earlier, larger count would be converted too.
  local extra
  for extra in "$input_dir"/photo*.jpg; do
    local n=${extra##*/photo}
    n=$((10#${n%.jpg}))
    ((n > photos)) && rm -f "$extra"
  done
  # The timings mean nothing unless our conversion works.
  if ! "$MVN" "$input_dir/photo001.jpg" '--output=check/*.png' || [[ ! -s check/photo001.png ]]; then
    echo "cmdline_folder: mvn cannot convert JPEG to PNG in this build" >&2
    exit 1
  fi
}

fresh() { rm -rf out && mkdir out; }

ours() { fresh && "$MVN" "$input_dir/*.jpg" '-resize=(1600,0,5)' '--output=out/*_small.png'; }
convert() { fresh && /usr/bin/mogrify -path out -format png -filter Lanczos -resize 1600x "$input_dir"/*.jpg; }
gm() { fresh && command gm mogrify -output-directory out -format png -filter Lanczos -resize 1600x "$input_dir"/*.jpg; }
vips() {
  fresh
  local f
  for f in "$input_dir"/*.jpg; do
    command vips resize "$f" "out/$(basename "$f" .jpg)_small.png" 0.4 --kernel lanczos3 || return
  done
}
