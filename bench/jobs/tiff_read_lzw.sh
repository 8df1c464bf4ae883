# TIFF read: a camera picture enlarged with grain to 6000 x 4000 (or
# BENCH_SIZE), RGB LZW with the horizontal predictor in strips of 128 rows
# as vips and tiffcp write them, decoded whole: ours into a bitmap
# (`bench_tiff --read`, which holds the picture and writes nothing), tiffcp
# into an uncompressed TIFF (one strip of the picture at a time). The camera
# file is DSCN0025.jpg of the corpus beside the checkout (MORVANE_CORPUS
# names another place).
bench_size=${BENCH_SIZE:-6000x4000}
width=${bench_size%x*} height=${bench_size#*x}
input_dir="$(dirname "$work")/tiff-read-input-$bench_size"
corpus=${MORVANE_CORPUS:-$root/../shared/corpus}

# in.tif, made once: the photo enlarged (cubic) and cropped to the size, with
# noise of its own in each channel (sigma 6), as a sensor's grain.
setup() {
  mkdir -p "$input_dir"
  [[ -f $input_dir/in.tif ]] && return 0
  local d=$input_dir b
  /usr/bin/vips resize "$corpus/cameras/DSCN0025.jpg" "$d/big.v" "$(echo "$width / 640 + 0.001" | bc -l)" --kernel cubic
  /usr/bin/vips crop "$d/big.v" "$d/crop.v" 0 0 "$width" "$height"
  for b in 0 1 2; do /usr/bin/vips gaussnoise "$d/noise$b.v" "$width" "$height" --sigma 6 --mean 0; done
  /usr/bin/vips bandjoin "$d/noise0.v $d/noise1.v $d/noise2.v" "$d/noise.v"
  /usr/bin/vips add "$d/crop.v" "$d/noise.v" "$d/sum.v"
  /usr/bin/vips cast "$d/sum.v" "$d/plain.tif" uchar
  /usr/bin/tiffcp -c lzw:2 -r 128 "$d/plain.tif" "$d/in.tif"
  rm -f "$d"/*.v "$d/plain.tif"
}

job_peers=(tiffcp)
outputs=([tiffcp]=out_tiffcp.tif)
output_size="$width $height"
ours() { "$BENCH_BIN/bench_tiff" --read="$input_dir/in.tif"; }
tiffcp() { rm -f out_tiffcp.tif; /usr/bin/tiffcp -c none "$input_dir/in.tif" out_tiffcp.tif; }
check_output() {
  if [[ $1 == ours ]]; then expect_log ours "^$width $height\$"; else check_declared "$1"; fi
}
