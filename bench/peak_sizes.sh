#!/usr/bin/env bash
# Peak memory and time of the sizes a person may ask for, on small pictures:
# each case runs `mvn` (64 x 48 PNG) or the batch engine (`batch_tool`, an
# 80 x 60 JPEG, output JPEG) once, under /usr/bin/time, and prints its exit
# status, wall time, peak resident memory, the size of its output and of the
# largest picture it must make, and the peak over that picture (the aim: at
# most 1.5). Sizes the machine cannot hold are refused at once with status 1
# (the command line) or the row's error (the batch, "Errors: 1").
#   bench/peak_sizes.sh [CASE ...]   default all:
#     cmd_resize cmd_crop batch_width batch_height batch_canvas batch_crop
#     batch_resize_larger batch_resize_crop batch_text
# The big cases need up to about 4.5 GB of memory and a few GB of disk each.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin="$root/build/bin"
work="$root/build/bench-work/peak_sizes"
cases=("$@")
[[ ${#cases[@]} -eq 0 ]] && cases=(cmd_resize cmd_crop batch_width batch_height batch_canvas batch_crop
  batch_resize_larger batch_resize_crop batch_text)
mkdir -p "$work/in" "$work/jpeg"
[[ -f $work/in/a.png ]] || convert -size 64x48 gradient:red-blue "$work/in/a.png"
[[ -f $work/jpeg/a.jpg ]] || convert -size 80x60 gradient:red-blue -quality 90 "$work/jpeg/a.jpg"

# batch_settings LINES: the stored batch settings (JPEG q85 into $work/out,
# advanced options on) with LINES in the advanced options' section.
batch_settings() {
  mkdir -p "$work/settings"
  {
    printf '[batch_bottom]\nFormVersion=0\nCheckBox1_Checked=True\ncombobox2_ItemIndex=4\n'
    printf 'DirectoryEdit1_Text=%s\noverwrite_Checked=True\nkeepdatetime_Checked=False\n\n' "$work/out"
    printf '[format_options]\nFormVersion=0\nEdit4_Text=85\n\n'
    printf '[advanced_options]\nFormVersion=0\n%s\n' "$1"
  } > "$work/settings/settings.ini"
}

# picture_size FILE: WIDTHxHEIGHT of a PNG (from its header: ImageMagick's
# policy refuses to look at the largest) or of another picture.
picture_size() {
  if [[ $(head -c 4 "$1" | tail -c 3) == PNG ]]; then
    local w h
    read -r w h < <(od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
    echo "${w}x$h"
  else
    identify -ping -format '%wx%h' "$1" 2>/dev/null || echo "?"
  fi
}

# run_case NAME LARGEST COMMAND...: LARGEST is the bytes of the largest picture
# the case must make (0: none worth comparing).
run_case() {
  local name=$1 largest=$2 status
  shift 2
  rm -rf "$work/out"
  mkdir -p "$work/out"
  set +e
  /usr/bin/time -f '%e %M %U' -o "$work/time" "$@" > "$work/stdout" 2> "$work/stderr"
  status=$?
  set -e
  local seconds peak_kb output="-" message
  read -r seconds peak_kb < <(tail -n 1 "$work/time")
  local file
  file=$(find "$work/out" -type f | head -n 1)
  [[ -n $file ]] && output=$(picture_size "$file")
  message=$( (grep -h -e 'mvn:' -e 'Errors' "$work/stderr" "$work/stdout" || true) | head -n 1 | cut -c 1-90)
  awk -v n="$name" -v s="$status" -v t="$seconds" -v p="$peak_kb" -v o="$output" -v l="$largest" -v m="$message" \
    'BEGIN { mb = p / 1024; lmb = l / 1048576;
             printf "%-20s status %d  %6.1f s  peak %7.1f MB  output %-12s largest %7.1f MB  peak/largest %s\n",
                    n, s, t, mb, o, lmb, (l > 0 ? sprintf("%.2f", mb / lmb) : "-");
             if (m != "") printf "%20s %s\n", "", m }'
}

resize_width() { printf 'ElGroupBox1_Checked=True\nEdit1_Text=%s\nEdit2_Text=%s\nCheckBox1_Checked=True' "$1" "$2"; }

for c in "${cases[@]}"; do
  case $c in
    cmd_resize) run_case "$c" $((30000 * 30000 * 3)) "$bin/mvn" "$work/in/a.png" '-resize=(30000,30000,5)' "--output=$work/out/*.png" ;;
    cmd_crop) run_case "$c" 0 "$bin/mvn" "$work/in/a.png" '-crop=(0,0,99999,99999)' "--output=$work/out/*.png" ;;
    batch_width) batch_settings "$(resize_width 32000 0)"
      run_case "$c" $((32000 * 24000 * 3)) "$bin/batch_tool" "$work/settings" "$work/jpeg" ;;
    batch_height) batch_settings "$(resize_width 0 32000)"
      run_case "$c" $((42667 * 32000 * 3)) "$bin/batch_tool" "$work/settings" "$work/jpeg" ;;
    batch_canvas) batch_settings $'ElGroupBox18_Checked=True\nEdit5_Text=32000\nEdit6_Text=32000'
      run_case "$c" $((32000 * 32000 * 3)) "$bin/batch_tool" "$work/settings" "$work/jpeg" ;;
    batch_crop) batch_settings $'ElGroupBox13_Checked=True\nEdit44_Text=32767\nEdit45_Text=32767'
      run_case "$c" $((32767 * 32767 * 3)) "$bin/batch_tool" "$work/settings" "$work/jpeg" ;;
    batch_resize_larger) batch_settings "$(resize_width 32000 0)"$'\nElGroupBox2_Checked=True\nUpDown7_Position=50\nUpDown8_Position=50\nEdit14_Text=100\nEdit15_Text=0'
      run_case "$c" $((32000 * 24000 * 3)) "$bin/batch_tool" "$work/settings" "$work/jpeg" ;;
    batch_resize_crop) batch_settings "$(resize_width 32000 0)"$'\nElGroupBox13_Checked=True\nEdit44_Text=40\nEdit45_Text=30'
      run_case "$c" $((32000 * 24000 * 3)) "$bin/batch_tool" "$work/settings" "$work/jpeg" ;;
    batch_text)
      lines=$(awk 'BEGIN { print "[advanced_options.Memo1_Lines]"; print "Count=100000";
                           for (i = 0; i < 100000; i++) printf "Item%d=line %d of the caption %%w x %%h\n", i, i }')
      batch_settings $'ElGroupBox15_Checked=True\nXPCheckBox9_Checked=True\n\n'"$lines"
      run_case "$c" 0 "$bin/batch_tool" "$work/settings" "$work/jpeg" ;;
    *) echo "peak_sizes: no case $c" >&2; exit 2 ;;
  esac
done
