#!/usr/bin/env bash
# Draws the manager's pictures with ImageMagick: the printer, toolbar and
# product icons (32 x 32) and the splash picture (450 x 250). The PNG files
# are kept in the source tree and embedded into the program at build time;
# run this again only to change a picture.
set -euo pipefail
cd "$(dirname "$0")"

# A printer: paper coming out of the top, a grey body with a slot and a
# green light.
printer_body=(
  -fill white -stroke '#5a6470' -strokewidth 1 -draw 'rectangle 9,2 23,13'
  -stroke '#9aa4ae' -draw 'line 12,6 20,6' -draw 'line 12,9 18,9'
  -fill '#4a78b0' -stroke '#2c4a70' -draw 'roundrectangle 2,12 29,25 3,3'
  -fill '#dfe6ee' -stroke '#2c4a70' -draw 'rectangle 7,22 24,29'
  -fill '#1e2e44' -stroke none -draw 'rectangle 6,17 25,18'
  -fill '#58d058' -draw 'circle 25,15 26,15'
)

convert -size 32x32 xc:none "${printer_body[@]}" PNG32:printer.png

# New printer: the printer with a gold star.
convert -size 32x32 xc:none "${printer_body[@]}" \
  -fill '#f5c518' -stroke '#a07800' -strokewidth 1 \
  -draw 'polygon 24,0 26,6 31,6 27,10 29,16 24,12 19,16 21,10 17,6 22,6' \
  PNG32:new_printer.png

# Edit: a pencil across a sheet.
convert -size 32x32 xc:none \
  -fill white -stroke '#5a6470' -strokewidth 1 -draw 'rectangle 4,2 22,29' \
  -stroke '#9aa4ae' -draw 'line 7,8 19,8' -draw 'line 7,12 19,12' -draw 'line 7,16 15,16' \
  -stroke '#7a4a10' -fill '#f0b030' -draw 'polygon 12,26 27,7 31,11 16,30' \
  -fill '#f4d6a8' -draw 'polygon 12,26 16,30 10,31' \
  -fill '#e07070' -draw 'polygon 27,7 29,5 31,7 31,11' \
  PNG32:edit.png

# Delete: a red cross over the printer.
convert -size 32x32 xc:none "${printer_body[@]}" \
  -stroke '#b01818' -strokewidth 5 -draw 'line 8,8 26,26' -draw 'line 26,8 8,26' \
  -stroke '#ff5050' -strokewidth 2 -draw 'line 8,8 26,26' -draw 'line 26,8 8,26' \
  PNG32:delete.png

# Document (the Test tool): a page with a folded corner and lines of text.
document=(
  -fill white -stroke '#3c4650' -strokewidth 1 -draw 'polygon 6,2 20,2 27,9 27,30 6,30'
  -fill '#c8d0d8' -draw 'polygon 20,2 20,9 27,9'
  -stroke '#4a78b0' -draw 'line 9,13 24,13' -draw 'line 9,17 24,17' -draw 'line 9,21 24,21'
  -draw 'line 9,25 18,25'
)
convert -size 32x32 xc:none "${document[@]}" PNG32:document.png
convert document.png -colorspace Gray -channel A -evaluate multiply 0.45 +channel \
  -channel RGB -level 0%,100%,0.6 +channel PNG32:document_disabled.png

# The product: a "K" on a blue rounded square with a sheet behind it.
convert -size 32x32 xc:none \
  -fill white -stroke '#5a6470' -strokewidth 1 -draw 'rectangle 14,1 29,16' \
  -fill '#2f6db5' -stroke '#1b3f6a' -draw 'roundrectangle 1,6 25,30 5,5' \
  -fill white -stroke none -font DejaVu-Sans-Bold -pointsize 20 -gravity northwest \
  -annotate +6+5 'K' \
  PNG32:product.png

# The script editor's tools. Run: a script sheet with a green "play"
# triangle. Fields: a card of three labelled value boxes.
convert -size 32x32 xc:none \
  -fill white -stroke '#5a6470' -strokewidth 1 -draw 'polygon 3,2 17,2 22,7 22,29 3,29' \
  -fill '#c8d0d8' -draw 'polygon 17,2 17,7 22,7' \
  -stroke '#7a8896' -draw 'line 6,11 17,11' -draw 'line 8,15 18,15' -draw 'line 8,19 15,19' \
  -draw 'line 6,23 12,23' \
  -fill '#2f9a3a' -stroke '#1c5a24' -draw 'polygon 16,14 30,22 16,30' \
  PNG32:run_script.png

convert -size 32x32 xc:none \
  -fill '#eef2f6' -stroke '#5a6470' -strokewidth 1 -draw 'roundrectangle 1,3 30,28 2,2' \
  -fill '#4a78b0' -stroke none \
  -draw 'rectangle 4,7 11,9' -draw 'rectangle 4,14 11,16' -draw 'rectangle 4,21 11,23' \
  -fill white -stroke '#7a8896' \
  -draw 'rectangle 14,6 27,10' -draw 'rectangle 14,13 27,17' -draw 'rectangle 14,20 27,24' \
  -stroke '#1e2e44' -draw 'line 16,8 22,8' -draw 'line 16,15 20,15' -draw 'line 16,22 24,22' \
  PNG32:fields.png

# The splash: a deep blue field with a band of sheets flowing into a tray, the
# product name and its line. The build text and the notice are drawn onto it
# by the program (top and bottom left).
convert -size 450x250 gradient:'#12355f'-'#2a6db0' \
  -fill '#ffffff22' -stroke none \
  -draw 'polygon 0,210 450,120 450,160 0,250' \
  -fill '#ffffff10' -draw 'polygon 0,170 450,80 450,100 0,195' \
  -fill white -stroke '#1b3f6a' -strokewidth 2 \
  -draw 'polygon 300,40 350,40 366,56 366,120 300,120' \
  -draw 'polygon 318,58 368,58 384,74 384,138 318,138' \
  -draw 'polygon 336,76 386,76 402,92 402,156 336,156' \
  -stroke '#8fb2da' -strokewidth 2 \
  -draw 'line 346,100 390,100' -draw 'line 346,110 390,110' -draw 'line 346,120 390,120' \
  -draw 'line 346,130 376,130' \
  -fill '#f5c518' -stroke none -draw 'roundrectangle 322,160 416,176 4,4' \
  -fill white -font DejaVu-Sans-Bold -pointsize 40 -gravity northwest -annotate +28+82 'Kestrune' \
  -fill '#cfe0f4' -font DejaVu-Sans -pointsize 15 -annotate +31+134 'Output management for print jobs' \
  -fill '#f5c518' -font DejaVu-Sans-Bold -pointsize 15 -annotate +31+158 'Manager' \
  -depth 8 PNG24:splash.png
