# TIFF load: an LZW TIFF (predictor 2) decoded and written uncompressed.
input=in_lzw.tif
ours_mode=none
tiffcp_mode=none
vips_mode=compression=none
magick_mode="-compress none"
# shellcheck source=tiff_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/tiff_common.inc"
