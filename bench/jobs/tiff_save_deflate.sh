# TIFF save: an uncompressed TIFF written with Deflate (no predictor).
input=in.tif
ours_mode=deflate
tiffcp_mode=zip
vips_mode=compression=deflate
magick_mode="-compress zip"
# shellcheck source=tiff_common.inc
source "$(dirname "${BASH_SOURCE[0]}")/tiff_common.inc"
