#!/usr/bin/env bash
# Makes the desktop's application icons (icons/hicolor/<size>/com.lirra.app.png)
# from icon.png: centred on a transparent square, then scaled to each size.
# Run by hand when the artwork changes; the results are committed.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert
for size in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "hicolor/${size}x${size}"
  "$convert" icon.png -background none -gravity center -extent 900x900 \
    -filter Lanczos -resize "${size}x${size}" -strip PNG32:"hicolor/${size}x${size}/com.lirra.app.png"
done
