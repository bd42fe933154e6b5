#!/usr/bin/env bash
# hemirender --scale: the images for a screen of S device pixels per unit, each
# ToDevice of the button's size; a scale that is no positive number is a usage error.
#   hemirender_scale.sh HEMIRENDER
set -uo pipefail
hemirender=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/p1-hemirender.XXXXXX")
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# width_height FILE: a BMP's width and height from its header.
width_height() { od -An -t d4 -j 18 -N 8 "$1" | tr -s ' ' | sed 's/^ //'; }

for c in "1|17 17" "2|34 34" "1.5|26 26"; do
  IFS='|' read -r scale want <<<"$c"
  if ! "$hemirender" Width=17 Height=17 BevelOuter=hbRaised FaceColor=clBlue --scale "$scale" --out "$dir/$scale" \
    2>"$dir/err"; then
    fail "--scale $scale: $(cat "$dir/err")"
    continue
  fi
  for image in ImageOut ImageIn ImageMask; do
    got=$(width_height "$dir/$scale/$image.bmp")
    [[ $got == "$want" ]] || fail "--scale $scale: $image is $got, not $want"
  done
done
cmp -s "$dir/2/ImageOut.bmp" "$dir/2/ImageIn.bmp" && fail "--scale 2: the pressed image is the released one"

for bad in 0 -1 abc inf 17 ""; do
  rc=0
  "$hemirender" Width=17 Height=17 --scale "$bad" --out "$dir/bad" 2>"$dir/err" >/dev/null || rc=$?
  if ((rc != 2)) || ! head -1 "$dir/err" | grep -qF -- "--scale" || [[ -e $dir/bad ]]; then
    fail "--scale '$bad': status $rc, said: $(head -1 "$dir/err")"
  fi
done
((failures == 0)) && echo "all cases pass"
exit $((failures > 0))
