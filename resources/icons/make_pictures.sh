#!/usr/bin/env bash
# Draws the larger pictures of the start-up and the about box with
# ImageMagick and the Liberation fonts:
#   splash.png     the start-up splash and the about box's logo
#   banner.png     the about box's web-site button (236 x 53)
#   shortcuts.png  the key chart beside the usability tips
# Run it after changing one of them; the PNG files are committed.
set -euo pipefail
cd "$(dirname "$0")"

fonts=/usr/share/fonts/truetype/liberation2
sans="$fonts/LiberationSans-Regular.ttf"
bold="$fonts/LiberationSans-Bold.ttf"

convert -size 240x170 gradient:'#2c4f86-#15264a' \
  \( quorvane.png -filter point -resize 72x72 \) -geometry +16+18 -composite \
  -font "$bold" -pointsize 26 -fill white -annotate +96+56 'Quorvane' \
  -font "$sans" -pointsize 12 -fill '#c8d6ee' -annotate +97+78 'Version 1.00' \
  -font "$sans" -pointsize 12 -fill white \
  -annotate +16+120 'Crops, straightens and retouches' \
  -annotate +16+136 'scanned photographs by the hundred.' \
  -font "$sans" -pointsize 10 -fill '#9fb2d6' -annotate +16+158 'Velmont' \
  -depth 8 -strip splash.png

convert -size 236x53 gradient:'#f4f6fa-#dfe5ef' \
  -fill none -stroke '#9aa6ba' -draw 'rectangle 0,0 235,52' -stroke none \
  \( quorvane.png -filter point -resize 36x36 \) -geometry +9+8 -composite \
  -font "$bold" -pointsize 15 -fill '#213d6b' -annotate +54+23 'Quorvane on the web' \
  -font "$sans" -pointsize 11 -fill '#46546a' -annotate +54+40 'News, tutorial and updates' \
  -depth 8 -strip banner.png

rows=(
  'F1|Original / working image'
  'F2|Fit zoom to the crop'
  'F3|Get external files'
  'Esc|Flash the crop'
  'Del|Remove from the list'
  '+  -|Zoom in / out'
  'Ctrl+1..9|Memorize a crop'
  '1..9|Apply a memorized crop'
  'Alt+1..9|Run an action group'
  'Ctrl+drag|Draw a crop'
)
args=()
y=20
for row in "${rows[@]}"; do
  key="${row%%|*}"
  what="${row#*|}"
  args+=(-font "$bold" -fill '#213d6b' -annotate "+8+$y" "$key")
  args+=(-font "$sans" -fill '#333333' -annotate "+72+$y" "$what")
  y=$((y + 17))
done
convert -size 212x180 xc:'#fbfbf8' -pointsize 11 "${args[@]}" -depth 8 -strip shortcuts.png
