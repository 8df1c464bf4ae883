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
# Then, with "outside", the large valid pictures the outside decoders read in
# the decoder host (an 11585 x 11585 OpenEXR and WebP, an 11000 x 11000 SVG,
# a 6000 x 6000 lossless WebP, made by ImageMagick's convert): each is
# converted by `mvn` into a PPM, and the peaks of all its processes are
# printed beside the 24-bit bitmap (the aim: their sum at most 1.5 times the
# bitmap, 512 MB at least).
#   bench/peak_memory.sh [SIDE] [READER ...]   SIDE default 8192 (16384 is the
#   size of the reports; it needs about 1.2 GB a reader); READERS default all:
#   sgi tiff tiffgray mng cut ps wbmp jbig, crafted (the crafted inputs) and
#   outside (SIDE does not apply; making the pictures takes a few GB)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tool="$root/build/bin/peak_tool"
side=${1:-8192}
[[ $# -gt 0 ]] && shift
readers=("$@")
[[ ${#readers[@]} -eq 0 ]] && readers=(sgi tiff tiffgray mng cut ps wbmp jbig crafted outside)
work="$root/build/bench-work/peak_memory"
mkdir -p "$work"
declare -A extension=([sgi]=sgi [tiff]=tif [tiffgray]=tif [mng]=mng [cut]=cut [ps]=ps [wbmp]=wbmp [jbig]=jbg)
crafted=(gif-apart gif-across jbig-planes jbig-side dng wbmp-empty)
# The outside decoders' pictures, made by convert under a policy of our own
# (Debian's caps pictures below these sizes).
make_outside() {
  local dir="$work/outside"
  mkdir -p "$dir/policy"
  cat > "$dir/policy/policy.xml" <<'EOF'
<policymap>
<policy domain="resource" name="memory" value="8GiB"/><policy domain="resource" name="map" value="8GiB"/>
<policy domain="resource" name="area" value="4GP"/><policy domain="resource" name="disk" value="16GiB"/>
<policy domain="resource" name="width" value="64KP"/><policy domain="resource" name="height" value="64KP"/>
</policymap>
EOF
  export MAGICK_CONFIGURE_PATH="$dir/policy"
  [[ -f $dir/exr-11585.exr ]] || convert -size 11585x11585 gradient:red-blue -compress zip "$dir/exr-11585.exr"
  [[ -f $dir/webp-11585.webp ]] || convert -size 11585x11585 gradient:red-blue -quality 80 "$dir/webp-11585.webp"
  [[ -f $dir/webp-lossless-6000.webp ]] ||
    convert -size 6000x6000 gradient:green-yellow -define webp:lossless=true "$dir/webp-lossless-6000.webp"
  [[ -f $dir/svg-11000.svg ]] || cat > "$dir/svg-11000.svg" <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="11000" height="11000">
<rect x="0" y="0" width="11000" height="11000" fill="#3060a0"/>
<circle cx="5500" cy="5500" r="4000" fill="#f0c020" stroke="#000" stroke-width="40"/>
<rect x="1000" y="7000" width="9000" height="2000" fill="#20a040"/>
</svg>
EOF
  unset MAGICK_CONFIGURE_PATH
}

for reader in "${readers[@]}"; do
  if [[ $reader == outside ]]; then
    make_outside
    "$tool" --tree "$root/build/bin/mvn" "$work/outside" "$work/outside/exr-11585.exr" "$work/outside/webp-11585.webp" \
      "$work/outside/svg-11000.svg" "$work/outside/webp-lossless-6000.webp" || true
    continue
  fi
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
