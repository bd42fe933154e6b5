#!/usr/bin/env bash
# Draws docs/cup.png, the picture the README's own skin is made from: a cup of
# coffee on its saucer with steam rising, on a transparent ground. The handle's
# hole, the gaps between the wisps of steam and the waist of the cup are what a
# skin's region has to get exactly right.
#   docs/draw-cup.sh [OUT]
set -euo pipefail
out=${1:-$(dirname "${BASH_SOURCE[0]}")/cup.png}
convert -size 400x300 xc:none \
  -fill '#b9b1a6' -draw 'ellipse 190,262 172,32 0,360' \
  -fill '#efe9df' -draw 'ellipse 190,256 160,26 0,360' \
  -fill '#d6cfc4' -draw 'ellipse 190,252 90,12 0,360' \
  -fill none -stroke '#a7412c' -strokewidth 24 -draw "path 'M 284,132 C 362,118 366,222 262,216'" \
  -stroke '#c8553d' -strokewidth 14 -draw "path 'M 284,132 C 356,122 358,214 262,212'" -stroke none \
  -fill '#c8553d' -draw "path 'M 80,110 L 300,110 C 300,205 262,252 190,252 C 118,252 80,205 80,110 Z'" \
  -fill '#e07a5f' -draw "path 'M 104,122 C 104,190 130,228 160,240 C 124,236 92,200 92,122 Z'" \
  -fill '#8f3422' -draw 'ellipse 190,110 110,20 0,360' \
  -fill '#5b3315' -draw 'ellipse 190,111 100,15 0,360' \
  -fill '#7a4a24' -draw 'ellipse 175,108 40,5 0,360' \
  -fill none -stroke '#f3f3f6' -strokewidth 9 -draw 'stroke-linecap round' \
  -draw "path 'M 150,82 C 130,62 170,46 150,22'" \
  -draw "path 'M 190,78 C 170,55 212,40 190,12'" \
  -draw "path 'M 230,82 C 212,62 250,48 232,26'" \
  "$out"
