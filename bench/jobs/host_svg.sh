# A small SVG (160 x 120: a few shapes and a line of text) converted to PNG:
# `mvn small.svg --output=out/*.png`, the document rendered by MagickCore in
# the decoder host, which the run starts (as every run of the command line
# does that needs it), beside ImageMagick's convert, which renders it with
# the same renderer (MSVG) in its own process.
job_peers=(convert)

setup() {
  cat >small.svg <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="160" height="120">
  <rect x="8" y="8" width="100" height="60" fill="#c03020"/>
  <circle cx="110" cy="70" r="30" fill="#2040c0" stroke="black" stroke-width="3"/>
  <text x="10" y="110" font-size="16">Morvane</text>
</svg>
SVG
}

outputs=([ours]=out/small.png [convert]=convert.png)
output_size="160 120"

ours() { "$MVN" "$work/small.svg" '--output=out/*.png'; }
convert() { /usr/bin/convert "$work/small.svg" convert.png; }
