# TIFF save: an uncompressed TIFF written with LZW and predictor 2.
input=in.tif
ours_mode=lzw
tiffcp_mode=lzw:2
vips_mode=compression=lzw,predictor=horizontal
magick_mode="-compress lzw -define tiff:predictor=2"
# shellcheck source=tiff_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/tiff_common.inc"
