#!/usr/bin/env bash
# Renders the application icon (icons/kestrova.svg) into the PNG sizes of the desktop's hicolor
# icon theme: icons/hicolor/NxN.png. The PNGs are committed; run this again after the SVG changes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$root/icons/hicolor"
for size in 16 24 32 48 64 128 256 512; do
  ffmpeg -v error -y -c:v librsvg -width "$size" -height "$size" -i "$root/icons/kestrova.svg" \
    -frames:v 1 -pix_fmt rgba "$root/icons/hicolor/${size}x${size}.png"
done
