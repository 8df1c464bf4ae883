# Start-up cost: a 1 x 1 PNG converted to PNG by a whole process, 20 times in
# a row (scripts call the converter once per file, so this is paid per file):
# `mvn one.png --output=out/*.png` beside ImageMagick's convert and
# GraphicsMagick's gm convert (their binaries, never a wrapper on the PATH).
runs_per_time=20
setup() {
  [[ -f one.png ]] || /usr/bin/convert -size 1x1 xc:'#0a141e' one.png
  if ! "$MVN" "$work/one.png" "--output=$work/check/*.png" || [[ ! -s check/one.png ]]; then
    echo "start_1x1: mvn cannot convert PNG to PNG in this build" >&2
    exit 1
  fi
}
outputs=([ours]=out/one.png [convert]=out_im.png [gm]=out_gm.png)
output_size="1 1"
ours() { for ((k = 0; k < runs_per_time; k++)); do "$MVN" "$work/one.png" "--output=$work/out/*.png" || return; done; }
convert() { for ((k = 0; k < runs_per_time; k++)); do /usr/bin/convert one.png out_im.png || return; done; }
gm() { for ((k = 0; k < runs_per_time; k++)); do /usr/bin/gm convert one.png out_gm.png || return; done; }
