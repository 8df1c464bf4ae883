#!/usr/bin/env bash
# Renders the toolbar icons' SVG sources to the PNG files the program loads:
# NAME.png at 24 x 24 and NAME@2x.png at 48 x 48 for screens of pixel ratio 2.
# Needs rsvg-convert (Debian package librsvg2-bin). Run it after changing an SVG.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
for svg in *.svg; do
  name=${svg%.svg}
  rsvg-convert -w 24 -h 24 "$svg" -o "$name.png"
  rsvg-convert -w 48 -h 48 "$svg" -o "$name@2x.png"
done
