# A small JBIG picture (320 x 240, one bit) converted to PNG: `mvn
# small.jbg --output=out/*.png`, decoded by jbigkit in the decoder host,
# which the run starts, beside ImageMagick's convert (jbigkit in its own
# process).
job_peers=(convert)

setup() {
  [[ -s small.jbg ]] && return
  /usr/bin/convert -size 320x240 xc:white -fill black -draw 'rectangle 20,20 200,120' -draw 'circle 240,160 280,200' \
    pbm:small.pbm
  /usr/bin/pbmtojbg small.pbm small.jbg
}

outputs=([ours]=out/small.png [convert]=convert.png)
output_size="320 240"

ours() { "$MVN" "$work/small.jbg" '--output=out/*.png'; }
convert() { /usr/bin/convert "$work/small.jbg" convert.png; }
