#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The X11 back end at the desktop's scale, on one 2560 x 2048 Xvfb under openbox
# (no tray: a right press on the picture opens the menu). Without a setting the
# form is 402x304 at 323,282: its picture and its menu's size are the reference.
# With Xft.dpi 192 in the root's resources (xrdb) it is 804x608 at 646,564, its
# picture the reference at half the size and no 2x2-block enlargement, its menu
# twice the size; at 144 it is 603x456 at 485,423. Live, without a restart: with
# xsettingsd serving Xft/DPI 196608 (above Xft.dpi 144 in the resources) it is
# 804x608; Xft/DPI 98304 and a SIGHUP take it back to 402x304 at 323,282 with the
# reference's very pixels; xsettingsd's end leaves the resources' 144 (603x456);
# removing them leaves 1. With nothing set, --scale 2 makes it 804x608 again.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=form_checks.sh
source "$E2E_LIB_DIR/form_checks.sh"
for tool in xrdb xsettingsd import convert compare; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool (scripts/deps e2e)"; exit 77; }
done

E2E_SCREEN=2560x2048x24
e2e_start
W=402 H=304
region=$E2E_TMP/region inside=$E2E_TMP/inside.png outside=$E2E_TMP/outside.png
e2e_expected_region "$region" || e2e_die "formdump --region failed"
e2e_region_masks "$region" $W $H "$inside" "$outside"
read -r gx gy < <(pick_grab_point) || e2e_die "no grab point in the region"
# The form's inside at 2: the region's units as 2x2 blocks, a device pixel in from
# the outline (the region is cut at the device's resolution, not the 1x steps doubled).
inside2=$E2E_TMP/inside2.png
convert "$inside" -sample 200% -morphology Erode Square:1 "$inside2"

start() {
  e2e_start_program --place designed "$@"
  win=$P1_WIN
}

# geometry_becomes "X Y W H" SECONDS: until the form's window is there at that size.
geometry_becomes() {
  local end=$((SECONDS + $2)) got
  while :; do
    got=$(xp geometry "$win")
    [[ $got == "$1" ]] && return 0
    ((SECONDS < end)) || { echo "geometry: got '$got', want '$1'"; return 1; }
    sleep 0.1
  done
}

# shot X Y W H FILE: that part of the screen, once the form has stopped drawing.
shot() {
  xp wait-quiet "$win" 300 5000 >/dev/null || true
  import -silent -window root -crop "$3x$4+$1+$2" +repage "$5"
}

# blocks_not_uniform IMAGE: how many of its pixels differ from their 2x2 block's
# first pixel: 0 for a picture enlarged twice, many for one drawn at the size.
blocks_not_uniform() {
  convert "$1" -alpha off -sample 50% -sample 200% "$E2E_TMP/blocks.png"
  compare -metric AE "$1" "$E2E_TMP/blocks.png" null: 2>&1 || true
}

# menu_size SCALE: opens the menu by a right press on the picture (its point in
# units times SCALE on the screen), prints its window's width and height, closes it.
menu_size() {
  local x0 y0 open line menu mx my w h
  read -r x0 y0 _ < <(xp geometry "$win")
  open=$(xp overrides | tr '\n' ' ')
  e2e_click 3 $((x0 + gx * $1)) $((y0 + gy * $1))
  # shellcheck disable=SC2086  # a list of ids
  line=$(xp wait-override 3000 40 -- $open) || { echo "no menu after a right press on the picture" >&2; return 1; }
  menu=${line%% *}
  xp wait-quiet "$menu" 200 2000 >/dev/null || true
  read -r mx my w h < <(xp geometry "$menu")
  import -silent -window root -crop "${w}x$h+$mx+$my" +repage "$E2E_OUT/menu-$1.png"
  e2e_keys Escape
  xp wait-gone "$menu" 3000 || { echo "Escape left the menu open" >&2; return 1; }
  echo "$w $h"
}

# ---- scale 1: the reference ------------------------------------------------------
start
reference=$E2E_TMP/reference.png
e2e_check "without a setting the form is 402x304 at 323,282" geometry_becomes "323 282 402 304" 10
shot 323 282 $W $H "$E2E_OUT/form-1.png"
e2e_masked "$E2E_OUT/form-1.png" "$inside" "$reference"
MENU1=$(menu_size 1) || e2e_die "the menu at scale 1 did not open"
e2e_stop_program

# ---- Xft.dpi in the resources ----------------------------------------------------
echo 'Xft.dpi: 192' | xrdb -merge
start
e2e_check "with Xft.dpi 192 the form is 804x608 at 646,564" geometry_becomes "646 564 804 608" 10

sharp_at_2() {
  local got=$E2E_OUT/form-2.png in=$E2E_TMP/form-in.png rmse n
  shot 646 564 804 608 "$got"
  e2e_masked "$got" "$inside2" "$in"
  convert "$in" -scale 50% "$E2E_TMP/form-half.png"
  e2e_masked "$E2E_TMP/form-half.png" "$inside" "$E2E_TMP/form-half-in.png"
  rmse=$(compare -metric RMSE "$E2E_TMP/form-half-in.png" "$reference" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/') || true
  awk -v e="$rmse" 'BEGIN { exit !(e < 0.08) }' ||
    { echo "at half the size the form is not the 1x picture (RMSE $rmse; see $got)"; return 1; }
  n=$(blocks_not_uniform "$in")
  ((n >= 1000)) || { echo "the form is an enlargement ($n pixels differ from 2x2 blocks; see $got)"; return 1; }
}
e2e_check "its picture is the 1x one at half the size, and no enlargement" sharp_at_2

# twice "W2 H2" "W1 H1": the first size is twice the second, within 2 pixels.
twice() {
  local w2 h2 w1 h1
  read -r w2 h2 <<<"$1"
  read -r w1 h1 <<<"$2"
  [[ -n $w2 && -n $w1 ]] || { echo "no menu sizes to compare"; return 1; }
  ((w2 >= 2 * w1 - 2 && w2 <= 2 * w1 + 2 && h2 >= 2 * h1 - 2 && h2 <= 2 * h1 + 2)) ||
    { echo "${w2}x$h2 at scale 2, ${w1}x$h1 at scale 1"; return 1; }
}
menu_twice() {
  local size
  size=$(menu_size 2) || return 1
  echo "the menu: ${size/ /x} at 2, ${MENU1/ /x} at 1"
  twice "$size" "$MENU1"
}
e2e_check "its menu is twice the 1x menu's size" menu_twice
e2e_stop_program

echo 'Xft.dpi: 144' | xrdb -merge
start
e2e_check "with Xft.dpi 144 the form is 603x456 at 485,423" geometry_becomes "485 423 603 456" 10
e2e_stop_program

# ---- XSETTINGS, live -------------------------------------------------------------
conf=$E2E_TMP/xsettingsd.conf
echo 'Xft/DPI 196608' >"$conf"
e2e_spawn XSETTINGSD_PID xsettingsd xsettingsd -c "$conf"
start
e2e_check "with xsettingsd's Xft/DPI 196608 over Xft.dpi 144 the form is 804x608 at 646,564" \
  geometry_becomes "646 564 804 608" 10

back_to_1() {
  echo 'Xft/DPI 98304' >"$conf"
  kill -HUP "$XSETTINGSD_PID"
  geometry_becomes "323 282 402 304" 10 || return 1
  local got=$E2E_OUT/form-back-1.png
  shot 323 282 $W $H "$got"
  e2e_masked "$got" "$inside" "$E2E_TMP/back-in.png"
  e2e_same_pixels "$E2E_TMP/back-in.png" "$reference" || { echo "not the 1x picture (see $got)"; return 1; }
}
e2e_check "Xft/DPI 98304 and a SIGHUP take it to 402x304 at 323,282, the 1x picture" back_to_1

settings_end() {
  e2e_stop "$XSETTINGSD_PID"
  geometry_becomes "485 423 603 456" 10
}
e2e_check "xsettingsd's end leaves Xft.dpi 144: 603x456 at 485,423" settings_end

resources_removed() {
  xrdb -remove
  geometry_becomes "323 282 402 304" 10
}
e2e_check "without the resources it is 402x304 at 323,282 again" resources_removed
e2e_stop_program

# ---- --scale ---------------------------------------------------------------------
start --scale 2
e2e_check "--scale 2 with nothing set makes it 804x608 at 646,564" geometry_becomes "646 564 804 608" 10
e2e_stop_program
e2e_finish
