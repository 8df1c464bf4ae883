#!/usr/bin/env bash
# Renders the programs' icons (morvane.svg for the viewer, morvane-perdix.svg
# for Perdix) to NAME-SIZE.png in the sizes the desktops' hicolor theme uses;
# the windows take them as their icon and the install puts them into the
# theme. Needs rsvg-convert (Debian package librsvg2-bin). Run it after
# changing an SVG.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
for svg in *.svg; do
  for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" "$svg" -o "${svg%.svg}-$size.png"
  done
done
