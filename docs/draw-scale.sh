#!/usr/bin/env bash
# Draws docs/scale-2x.png: the same part of the form on a screen of 2 device pixels
# per unit, left as the 1x form with every pixel doubled (a program that knows
# nothing of the scale, enlarged by the system), right as the program paints it
# there (the skin enlarged with its filter, the buttons made at 2x, the outline
# cut at the device's resolution); each device pixel shown 3 x 3. Also
# docs/form-2x.png, the whole form as painted at 2x (white outside its outline).
#   docs/draw-scale.sh [BIN_DIR [OUT]]    (BIN_DIR: where formshot is, build/bin)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${1:-$root/build/bin}
out=${2:-$root/docs/scale-2x.png}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/p1-scale.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$bin/formshot" --scale 2 --nearest "$tmp/doubled.bmp"
"$bin/formshot" --scale 2 "$tmp/painted.bmp"
# Units 10,70 to 110,145: the rim's curve and the outline, a button, the dome.
crop=200x150+20+140
convert "$tmp/doubled.bmp" -crop $crop +repage "$tmp/left.png"
convert "$tmp/painted.bmp" -crop $crop +repage "$tmp/right.png"
convert "$tmp/left.png" -size 4x150 xc:white "$tmp/right.png" +append -filter point -resize 300% +repage \
  -define png:exclude-chunks=date,time "$tmp/out.png"
mv "$tmp/out.png" "$out"
convert "$tmp/painted.bmp" -define png:exclude-chunks=date,time "$tmp/form.png"
mv "$tmp/form.png" "$(dirname "$out")/form-2x.png"
