#!/usr/bin/env bash
# Renders the page's logo images and the application icon set from the SVG sources in ui/artwork.
# The results are committed, so a normal build never needs these tools.
# Needs: rsvg-convert (librsvg2-bin), ImageMagick's convert (imagemagick), png2icns (icnsutils).
set -euo pipefail
ui="$(cd "$(dirname "$0")/.." && pwd)"
root="$(cd "$ui/.." && pwd)"
art="$ui/artwork"
assets="$ui/src/assets"
icons="$root/icons"
convert_bin=/usr/bin/convert   # ImageMagick itself, not a wrapper earlier on the search path

for tool in rsvg-convert png2icns "$convert_bin"; do
  command -v "$tool" >/dev/null || { echo "render-artwork: missing $tool" >&2; exit 1; }
done

mkdir -p "$assets" "$icons"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Page images: drawn at 20x20 and 14 px high, rendered at 4x and 3x for sharp high-density screens.
rsvg-convert -w 80 -h 80 "$art/logo-mark.svg" -o "$assets/logo-icon-ui.png"
rsvg-convert -h 42 "$art/logo-wordmark.svg" -o "$assets/logo-wordmark-ui.png"

# Window and bundle icons.
cp "$art/logo-mark.svg" "$icons/kestrova.svg"
for size in 16 32 48 128 256 512; do
  rsvg-convert -w "$size" -h "$size" "$art/logo-mark.svg" -o "$work/$size.png"
done
cp "$work/32.png" "$icons/32x32.png"
cp "$work/128.png" "$icons/128x128.png"
cp "$work/256.png" "$icons/128x128@2x.png"
"$convert_bin" "$work/16.png" "$work/32.png" "$work/48.png" "$work/256.png" "$icons/icon.ico"
png2icns "$icons/icon.icns" "$work/16.png" "$work/32.png" "$work/128.png" "$work/256.png" "$work/512.png" >/dev/null
echo "render-artwork: wrote $assets/logo-*.png and $icons/"
