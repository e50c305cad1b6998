#!/usr/bin/env bash
# Draws the logo mark and makes the page's public files and the program icons
# from it, plus the short sound played when a card is chosen. Run by hand when
# the mark changes; the outputs are committed and the build never runs this.
# Needs ImageMagick (/usr/bin/convert) and sox with MP3 support (libsox-fmt-mp3).
set -euo pipefail
cd "$(dirname "$0")/.."

convert=/usr/bin/convert  # the real ImageMagick, whatever else is on PATH
for tool in "$convert" sox; do
  command -v "$tool" >/dev/null || { echo "make-assets: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# No dates or comments in the files, so that running this again changes nothing.
png_out=(-strip -define png:exclude-chunks=date,time -define png:color-type=6 -depth 8)

# The mark: a thick ring open at the top right, with a round bead sitting in
# the opening. Drawn four times larger and scaled down for smooth edges.
"$convert" -size 2048x2048 xc:black \
  -fill none -stroke white -strokewidth 352 -draw "circle 1024,1024 1600,1024" \
  -stroke none -fill black -draw "rectangle 1024,0 2047,1023" \
  -fill white -draw "circle 1600,1024 1776,1024" -draw "circle 1024,448 1200,448" \
  -draw "circle 1431,617 1591,617" \
  -resize 512x512 -colorspace gray "$work/mark.png"

# White mark on a transparent background.
white_mark() {  # size
  "$convert" "$work/mark.png" -resize "$1x$1" -background white -alpha shape "$work/white-$1.png"
}
# The mark in a colour, centred on a rounded square of another, transparent outside.
tile() {  # output, square colour, mark colour
  "$convert" "$work/mark.png" -resize 368x368 -background "$3" -alpha shape "$work/inner.png"
  "$convert" -size 512x512 xc:none -fill "$2" -draw "roundrectangle 0,0 511,511 112,112" \
    "$work/inner.png" -gravity center -composite "${png_out[@]}" "$1"
}

mkdir -p public icons
white_mark 512
"$convert" "$work/white-512.png" "${png_out[@]}" public/letter.png
tile public/logo-black.png black white
tile public/logo-white.png white black

for size in 32 128 256 512; do
  "$convert" public/logo-black.png -resize "${size}x${size}" "${png_out[@]}" "$work/icon-$size.png"
done
cp "$work/icon-32.png" icons/32x32.png
cp "$work/icon-128.png" icons/128x128.png
cp "$work/icon-256.png" icons/128x128@2x.png
cp "$work/icon-512.png" icons/icon.png

# A soft pop: a quick falling tone with a fast attack and a short decay.
sox -n -r 44100 -c 2 -C 128 public/Olix.mp3 \
  synth 0.25 sine 880:220 sine 440:110 remix 1,2 1,2 \
  fade h 0.004 0.25 0.23 gain -n -9

echo "make-assets: wrote public/{letter,logo-black,logo-white}.png, public/Olix.mp3, icons/*.png"
