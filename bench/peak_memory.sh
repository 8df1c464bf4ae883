#!/usr/bin/env bash
# Peak memory of the readers that turn small files into large images: for
# each, a file of SIDE x SIDE pixels is made (a few hundred kilobytes at most,
# but the PostScript page and the WBMP), loaded as the command line loads it,
# and its peak resident memory printed beside the bitmap it delivered (a
# 16-pixel file of the kind is loaded first, so that what the libraries and
# plug-ins take once at start is left out). The aim is a peak of at most 1.5
# times the bitmap. Then the crafted inputs, a few bytes to a few kilobytes
# that declare pictures their data cannot fill: each is to be refused within
# a second or two at a small peak (run under a 4 GB address-space limit).
#   bench/peak_memory.sh [SIDE] [READER ...]   SIDE default 8192 (16384 is the
#   size of the reports; it needs about 1.2 GB a reader); READERS default all:
#   sgi tiff tiffgray mng cut ps wbmp jbig, and crafted (the crafted inputs)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tool="$root/build/bin/peak_tool"
side=${1:-8192}
[[ $# -gt 0 ]] && shift
readers=("$@")
[[ ${#readers[@]} -eq 0 ]] && readers=(sgi tiff tiffgray mng cut ps wbmp jbig crafted)
work="$root/build/bench-work/peak_memory"
mkdir -p "$work"
declare -A extension=([sgi]=sgi [tiff]=tif [tiffgray]=tif [mng]=mng [cut]=cut [ps]=ps [wbmp]=wbmp [jbig]=jbg)
crafted=(gif-apart gif-across jbig-planes jbig-side dng wbmp-empty)
for reader in "${readers[@]}"; do
  if [[ $reader == crafted ]]; then
    for name in "${crafted[@]}"; do
      file="$work/$name.${name%%-*}"
      [[ -f $file ]] || "$tool" --craft="$name" "$file"
      (ulimit -v 4194304; "$tool" "$file") || true
    done
    continue
  fi
  file="$work/$reader-$side.${extension[$reader]}"
  warmup="$work/$reader-16.${extension[$reader]}"
  [[ -f $file ]] || "$tool" --make="$reader" "$file" "$side"
  [[ -f $warmup ]] || "$tool" --make="$reader" "$warmup" 16
  "$tool" "$file" "$warmup"
done
