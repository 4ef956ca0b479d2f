#!/usr/bin/env bash
# Renders the PNG sizes of the hicolor theme from the SVG icons in packaging/icons/.
# Run after changing an SVG and commit the PNGs (needs rsvg-convert: apt-get install librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/icons"
SIZES=(16 24 32 48 64 128 256)
for svg in *.svg; do
  name=${svg%.svg}
  for size in "${SIZES[@]}"; do
    dir=hicolor/${size}x${size}/apps
    mkdir -p "$dir"
    rsvg-convert --width "$size" --height "$size" --format png --output "$dir/$name.png" "$svg"
  done
done
