#!/usr/bin/env bash
# Peak memory of the readers that turn small files into large images: for
# each, a file of SIDE x SIDE pixels is made (a few hundred kilobytes at most,
# but the PostScript page and the WBMP), loaded as the command line loads it,
# and its peak resident memory printed beside the bitmap it delivered (a
# 16-pixel file of the kind is loaded first, so that what the libraries and
# plug-ins take once at start is left out). The aim is a peak of at most 1.5
# times the bitmap.
#   bench/peak_memory.sh [SIDE] [READER ...]   SIDE default 8192 (16384 is the
#   size of the reports; it needs about 1.2 GB a reader); READERS default all:
#   sgi tiff mng cut ps wbmp
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tool="$root/build/bin/peak_tool"
side=${1:-8192}
[[ $# -gt 0 ]] && shift
readers=("$@")
[[ ${#readers[@]} -eq 0 ]] && readers=(sgi tiff mng cut ps wbmp)
work="$root/build/bench-work/peak_memory"
mkdir -p "$work"
declare -A extension=([sgi]=sgi [tiff]=tif [mng]=mng [cut]=cut [ps]=ps [wbmp]=wbmp)
for reader in "${readers[@]}"; do
  file="$work/$reader-$side.${extension[$reader]}"
  warmup="$work/$reader-16.${extension[$reader]}"
  [[ -f $file ]] || "$tool" --make="$reader" "$file" "$side"
  [[ -f $warmup ]] || "$tool" --make="$reader" "$warmup" 16
  "$tool" "$file" "$warmup"
done
