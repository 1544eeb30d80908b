#!/usr/bin/env bash
# Draws the two images the pages show (public/logo.png, public/whisper.webp).
# Run by hand when the artwork changes; the results are committed.
set -euo pipefail
cd "$(dirname "$0")/../public"
convert=/usr/bin/convert

# Logo: five white level bars on a dark rounded tile.
"$convert" -size 256x256 xc:none \
  -fill '#161616' -draw 'roundrectangle 8,8 247,247 56,56' \
  -fill none -stroke '#ffffff33' -strokewidth 3 -draw 'roundrectangle 8,8 247,247 56,56' \
  -stroke none -fill '#f7f7f7' \
  -draw 'roundrectangle 58,108 80,148 11,11' \
  -draw 'roundrectangle 90,78 112,178 11,11' \
  -draw 'roundrectangle 122,52 144,204 11,11' \
  -draw 'roundrectangle 154,84 176,172 11,11' \
  -draw 'roundrectangle 186,112 208,144 11,11' \
  PNG32:logo.png

# Model logo: a sound wave on a blue-grey disc.
wave=$(awk 'BEGIN { for (x = 22; x <= 106; x += 2) printf "%d,%.1f ", x, 64 - 22 * sin((x - 22) / 84 * 6.2832 * 2) * sin((x - 22) / 84 * 3.1416) }')
"$convert" -size 128x128 radial-gradient:'#c8dcff-#3a4a6b' \
  \( -size 128x128 xc:black -fill white -draw 'circle 64,64 64,2' \) \
  -alpha off -compose copy_opacity -composite \
  -fill none -stroke '#0d0d0d' -strokewidth 7 -draw "stroke-linecap round stroke-linejoin round polyline $wave" \
  -quality 90 whisper.webp
