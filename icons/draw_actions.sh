#!/usr/bin/env bash
# Draws the action icons of the manager's action lists with ImageMagick: one
# 32 x 32 picture per action type, "nullicon" for a condition that wraps
# nothing, and the "condition" mark that the list draws over a wrapped
# action's icon, transparent wherever nothing is drawn. The PNG files are
# kept in the source tree and embedded into the program at build time; run
# this again only to change a picture.
set -euo pipefail
cd "$(dirname "$0")"

draw() {  # draw NAME drawing-options...
  local name=$1
  shift
  convert -size 32x32 xc:none "$@" -strip PNG32:"action_${name}.png"
}

# The drawing options of a sheet of paper with a folded corner and lines of
# text, its top left corner at ($1, $2).
sheet() {
  local x=$1 y=$2
  printf '%s\n' -fill white -stroke '#3c4650' -strokewidth 1 \
    -draw "polygon $((x)),$((y)) $((x + 12)),$((y)) $((x + 17)),$((y + 5)) $((x + 17)),$((y + 21)) $((x)),$((y + 21))" \
    -fill '#c8d0d8' -draw "polygon $((x + 12)),$((y)) $((x + 12)),$((y + 5)) $((x + 17)),$((y + 5))" \
    -stroke '#4a78b0' -draw "line $((x + 3)),$((y + 9)) $((x + 14)),$((y + 9))" \
    -draw "line $((x + 3)),$((y + 13)) $((x + 14)),$((y + 13))" \
    -draw "line $((x + 3)),$((y + 17)) $((x + 10)),$((y + 17))"
}
mapfile -t page_left < <(sheet 3 2)

# Write File: a sheet dropping into a folder.
draw writefile \
  -fill '#e8b84a' -stroke '#8a6410' -strokewidth 1 -draw 'polygon 2,12 11,12 13,15 29,15 29,29 2,29' \
  "${page_left[@]}" \
  -fill '#f5cd66' -stroke '#8a6410' -draw 'polygon 2,18 29,18 29,29 2,29' \
  -fill '#2f8a3a' -stroke '#1c5a24' -draw 'polygon 21,2 27,2 27,8 30,8 24,14 18,8 21,8'

# Distiller: a red PDF page under a funnel.
draw distill \
  -fill white -stroke '#8a1c1c' -strokewidth 1 -draw 'polygon 8,10 22,10 27,15 27,30 8,30' \
  -fill '#f2c4c4' -draw 'polygon 22,10 22,15 27,15' \
  -fill '#c62828' -stroke none -draw 'rectangle 10,20 25,27' \
  -fill white -font DejaVu-Sans-Bold -pointsize 7 -gravity northwest -annotate +10+20 'PDF' \
  -fill '#90a4b8' -stroke '#3c4650' -draw 'polygon 2,1 20,1 13,8 13,13 9,13 9,8'

# Reprint: a small printer with a green arrow going round.
draw reprint \
  -fill white -stroke '#5a6470' -strokewidth 1 -draw 'rectangle 7,2 19,11' \
  -fill '#4a78b0' -stroke '#2c4a70' -draw 'roundrectangle 1,10 25,22 3,3' \
  -fill '#dfe6ee' -stroke '#2c4a70' -draw 'rectangle 5,19 21,26' \
  -fill '#58d058' -stroke none -draw 'circle 21,13 22,13' \
  -fill none -stroke '#2f8a3a' -strokewidth 3 -draw 'arc 17,15 30,28 180,90' \
  -fill '#2f8a3a' -stroke none -draw 'polygon 13,21 21,21 17,26'

# Run Program: a terminal window with a prompt.
draw runprogram \
  -fill '#dfe6ee' -stroke '#2c4a70' -strokewidth 1 -draw 'roundrectangle 1,3 30,28 2,2' \
  -fill '#4a78b0' -stroke none -draw 'rectangle 2,4 29,8' \
  -fill '#1e2e44' -draw 'rectangle 3,10 28,26' \
  -fill none -stroke '#58d058' -strokewidth 2 -draw 'polyline 6,13 11,17 6,21' \
  -draw 'line 13,22 20,22'

# Script: a page of coloured code lines with a "{".
draw script \
  -fill white -stroke '#3c4650' -strokewidth 1 -draw 'polygon 4,1 21,1 28,8 28,30 4,30' \
  -fill '#c8d0d8' -draw 'polygon 21,1 21,8 28,8' \
  -stroke '#7b1fa2' -strokewidth 2 -draw 'line 7,11 16,11' \
  -stroke '#1565c0' -draw 'line 10,16 24,16' -draw 'line 10,21 20,21' \
  -stroke '#2f8a3a' -draw 'line 7,26 14,26'

# Failover: a path blocked by a red bar, turning off to a green arrow.
draw failover \
  -fill none -stroke '#5a6470' -strokewidth 3 -draw 'line 3,16 14,16' \
  -draw 'line 14,16 14,26' \
  -stroke '#c62828' -strokewidth 4 -draw 'line 22,9 22,23' \
  -stroke '#2f8a3a' -strokewidth 3 -draw 'line 14,26 24,26' \
  -fill '#2f8a3a' -stroke none -draw 'polygon 24,21 30,26 24,31' \
  -fill '#5a6470' -draw 'polygon 14,11 19,16 14,21'

# Load Balancing (and Exception): one arrow spreading to three trays.
draw loadbalance \
  -fill none -stroke '#4a78b0' -strokewidth 2 -draw 'line 2,16 12,16' \
  -draw 'line 12,16 21,5' -draw 'line 12,16 21,16' -draw 'line 12,16 21,27' \
  -fill '#dfe6ee' -stroke '#2c4a70' -strokewidth 1 \
  -draw 'rectangle 22,1 30,9' -draw 'rectangle 22,12 30,20' -draw 'rectangle 22,23 30,31' \
  -fill '#4a78b0' -stroke none -draw 'circle 12,16 14,16'

# Accumulate: a stack of sheets with a plus.
draw accumulate \
  -fill white -stroke '#3c4650' -strokewidth 1 \
  -draw 'rectangle 10,1 27,20' -draw 'rectangle 7,4 24,23' -draw 'rectangle 4,7 21,26' \
  -stroke '#4a78b0' -draw 'line 7,12 18,12' -draw 'line 7,16 18,16' -draw 'line 7,20 14,20' \
  -fill '#2f8a3a' -stroke none -draw 'circle 24,25 24,31' \
  -fill white -draw 'rectangle 23,21 25,29' -draw 'rectangle 20,24 28,26'

# Action group: a list of three steps with bullets.
draw actions \
  -fill '#f4f6f8' -stroke '#3c4650' -strokewidth 1 -draw 'roundrectangle 2,2 29,29 3,3' \
  -fill '#4a78b0' -stroke none \
  -draw 'rectangle 6,7 10,11' -draw 'rectangle 6,14 10,18' -draw 'rectangle 6,21 10,25' \
  -fill none -stroke '#5a6470' -strokewidth 2 \
  -draw 'line 13,9 25,9' -draw 'line 13,16 25,16' -draw 'line 13,23 22,23'

# Run As: a person.
draw user \
  -fill '#e0ac80' -stroke '#7a5030' -strokewidth 1 -draw 'circle 16,9 16,2' \
  -fill '#4a78b0' -stroke '#2c4a70' -draw 'roundrectangle 5,18 27,31 7,7' \
  -fill '#e0ac80' -stroke none -draw 'polygon 13,17 19,17 16,22'

# Send Mail: an envelope.
draw sendmail \
  -fill white -stroke '#3c4650' -strokewidth 1 -draw 'rectangle 1,7 30,26' \
  -fill '#dfe6ee' -draw 'polygon 1,7 30,7 15,18' \
  -fill none -stroke '#3c4650' -draw 'line 1,26 12,16' -draw 'line 30,26 19,16' \
  -fill '#c62828' -stroke none -draw 'circle 26,8 26,4'

# A condition that wraps nothing: an empty dashed frame.
draw nullicon \
  -fill none -stroke '#9aa4ae' -strokewidth 2 -draw 'stroke-dasharray 4 3 rectangle 4,4 27,27'

# The condition mark: a yellow diamond with a question mark in the lower
# right corner, so that the wrapped action's icon stays visible around it.
convert -size 32x32 xc:none \
  -fill '#f5c518' -stroke '#8a6a00' -strokewidth 1 \
  -draw 'polygon 23,15 31,23 23,31 15,23' \
  -fill '#1e2e44' -stroke none -font DejaVu-Sans-Bold -pointsize 11 -gravity northwest \
  -annotate +20+16 '?' \
  -strip PNG32:action_condition.png
