# Thumbnails of a folder: the 100 photos of cmdline_folder (4000 x 3000 JPEG)
# to 400 pixels wide JPEG (Lanczos3, quality 85 for every tool; ours also
# baseline with standard Huffman tables, as vipsthumbnail writes), beside
# vipsthumbnail, ImageMagick's mogrify with its JPEG size hint, and
# GraphicsMagick's. Each decodes at a reduced DCT scale: ours the smallest
# holding three times the size at 1/4 and 1/8, twice at 1/2 (1/2 here),
# vipsthumbnail one leaving at least twice (1/4), mogrify and gm the hint's
# 800 x 600 (1/4). CMDLINE_PHOTOS=N as in cmdline_folder.
# shellcheck source=bench/jobs/cmdline_folder.sh
source "$(dirname "${BASH_SOURCE[0]}")/cmdline_folder.sh"

output_size="400 300"
ours() { fresh && "$MVN" "$input_dir/*.jpg" '-resize=(400,0,5)' '-jpeg=(85,0,1,1,1,0)' '--output=out/*_thumb.jpg'; }
# vipsthumbnail takes a relative output name from the input's folder.
vips() { fresh && /usr/bin/vipsthumbnail --size 400x -o "$PWD/out/%s_thumb.jpg[Q=85]" "$input_dir"/*.jpg; }
convert() {
  fresh && /usr/bin/mogrify -path out -format jpg -define jpeg:size=800x600 -filter Lanczos -thumbnail 400x \
    -quality 85 "$input_dir"/*.jpg
}
gm() {
  fresh && (cd "$input_dir" && /usr/bin/gm mogrify -output-directory "$work/out" -format jpg -size 800x600 \
    -filter Lanczos -thumbnail 400x -quality 85 ./*.jpg)
}
