#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# Project1.exe under Wine at 192 and 144 dpi (LogPixels in a copy of the test's
# prefix): the form keeps its physical size. Its window is its 402 x 304 units at
# the scale, at its place times the scale (at 2x: 804 x 608 device pixels at
# 646,564), without a frame, cut to the form's outline at the device's resolution
# and painted at the scale: shrunk to 402 x 304 it is the native build's picture
# at 96 dpi, and at 2x it is no enlargement of it (its 2x2 blocks are not
# uniform). A left drag on the picture moves it; the icon docks and its menu's
# Exit ends the program.
# Then one window of the back end (dpiwindow) at 2x: every device pixel of it is
# presented, presses come in units, the monitor is reported in units, and
# WM_DPICHANGED (which Wine never sends: the helper sends it) gives it the new
# scale at the suggested place with its size in units kept.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$here/../lib.sh"
# shellcheck source-path=SCRIPTDIR source=wine.sh
source "$here/wine.sh"
# shellcheck source-path=SCRIPTDIR source=../form_checks.sh
source "$here/../form_checks.sh"
: "${DPIWINDOW_EXE:?}"

# The form at 2x takes up to 1450 x 1172 pixels; the screen holds it whole.
E2E_SCREEN=1600x1200x24
wine_start --tray
# LogPixels is the user's: a prefix of the test's own.
cp -a "$WINEPREFIX" "$E2E_TMP/prefix"
export WINEPREFIX=$E2E_TMP/prefix

# device UNITS SCALE: os::ToDevice for the positive numbers here.
device() { awk -v u="$1" -v s="$2" 'BEGIN { printf "%d", int(u * s + 0.5) }'; }

win=
region=$E2E_OUT/region.expected
e2e_expected_region "$region" || e2e_die "formdump --region failed"
e2e_region_masks "$region" 402 304 "$E2E_OUT/inside.png" "$E2E_OUT/outside.png"
read -r gx gy < <(pick_grab_point) || e2e_die "no grab point in the region"

# Wine reads the DPI when its processes start: they all end first.
set_dpi() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  # A place the form was dragged to at another scale is not where this one starts.
  rm -rf "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Project1"
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >>"$E2E_OUT/reg.log" 2>&1 ||
    e2e_die "wine reg add failed (see $E2E_OUT/reg.log)"
  wineserver -w 2>/dev/null || true
}

# The native build's form at 96 dpi, inside its outline: what every scale is to show.
native_reference() {
  local pid native
  [[ -x $P1_BIN_DIR/Project1 ]] || e2e_die "no native $P1_BIN_DIR/Project1 to compare with"
  mkdir -m 700 "$E2E_TMP/run"
  XDG_STATE_HOME=$E2E_TMP/state XDG_RUNTIME_DIR=$E2E_TMP/run e2e_spawn pid native "$P1_BIN_DIR/Project1"
  native=$(xp wait-map "$P1_TITLE" 15000 "$pid") || e2e_die "the native program showed no form"
  xp wait-quiet "$native" 300 5000 >/dev/null || true
  [[ $(xp geometry "$native") == "323 282 402 304" ]] || e2e_die "the native form is at $(xp geometry "$native")"
  import -silent -window root -crop 402x304+323+282 +repage "$E2E_OUT/native.png"
  e2e_stop "$pid"
  xp wait-gone "$native" 5000 || e2e_die "the native form stayed"
  e2e_masked "$E2E_OUT/native.png" "$E2E_OUT/inside.png" "$E2E_OUT/native-inside.png"
}

# The outline: the region scaled, give or take a pixel along the outline.
outline_is_region() {
  local want=$E2E_OUT/region.$dpi differ
  xp shape "$win" bounding >"$E2E_OUT/shape.$dpi"
  awk -v s="$scale" 'NF == 4 { print device($1), device($2), device($3), device($4) }
                     function device(u) { return int(u * s + 0.5) }' "$region" >"$want"
  e2e_region_masks "$want" "$w" "$h" "$E2E_OUT/want-mask.$dpi.png" "$E2E_TMP/negated.png"
  e2e_region_masks "$E2E_OUT/shape.$dpi" "$w" "$h" "$E2E_OUT/shape-mask.$dpi.png" "$E2E_TMP/negated.png"
  differ=$(compare -metric AE "$E2E_OUT/want-mask.$dpi.png" "$E2E_OUT/shape-mask.$dpi.png" null: 2>&1) || true
  echo "$differ device pixels differ from the region scaled"
  # The outline is about 1100 units long.
  ((differ <= $(device 1100 "$scale"))) || { echo "$differ pixels along the outline differ"; return 1; }
}

# blocks_not_uniform IMAGE: how many of its pixels differ from their 2x2 block's
# first pixel: 0 for a picture enlarged twice, many for one drawn at the size.
blocks_not_uniform() {
  convert "$1" -alpha off -sample 50% -sample 200% "$E2E_TMP/blocks.png"
  compare -metric AE "$1" "$E2E_TMP/blocks.png" null: 2>&1 || true
}

# The pixels, drawn at the scale: shrunk to the form's size, within a few levels
# of the native ones on average (the mean absolute error, 0..65535); at 2x no
# enlargement of them.
shows_form_pixels() {
  local got=$E2E_OUT/crop.$dpi.png mine=$E2E_OUT/crop-inside.$dpi.png err n
  import -silent -window root -crop "${w}x${h}+$x+$y" +repage "$got"
  convert "$got" -filter box -resize '402x304!' "$mine"
  e2e_masked "$mine" "$E2E_OUT/inside.png" "$mine"
  err=$(compare -metric MAE "$mine" "$E2E_OUT/native-inside.png" null: 2>&1 | cut -d' ' -f1) || true
  echo "shrunk to 402x304: a mean error of $err of 65535 from the native picture"
  awk -v e="$err" 'BEGIN { exit !(e < 1000) }' || { echo "mean error $err of 65535 (see $got)"; return 1; }
  [[ $scale == 2 ]] || return 0
  convert "$E2E_OUT/inside.png" -sample 200% "$E2E_TMP/inside2.png"
  e2e_masked "$got" "$E2E_TMP/inside2.png" "$E2E_TMP/got-inside.png"
  n=$(blocks_not_uniform "$E2E_TMP/got-inside.png")
  echo "$n pixels differ from their 2x2 block's first"
  ((n >= 1000)) || { echo "the form is an enlargement (see $got)"; return 1; }
}

# The press lands on the picture where the form painted it. The window manager
# runs the move; with Wine it now and then loses a step of the drag (at 96 dpi
# too), so the move is by the drag give or take a step.
left_drag_moves() {
  local x0 y0 x1 y1
  read -r x0 y0 _ < <(xp geometry "$win")
  e2e_drag 1 $((x0 + $(device "$gx" "$scale"))) $((y0 + $(device "$gy" "$scale"))) 40 30 "$win"
  read -r x1 y1 < <(xp wait-pos "$win" $((x0 + 40)) $((y0 + 30)) 3000) || true
  if ((${x1:-0} - x0 < 35 || x1 - x0 > 45 || ${y1:-0} - y0 < 26 || y1 - y0 > 34)); then
    echo "moved to $x1 $y1 from $x0 $y0"
    return 1
  fi
}

icon_docks() {
  e2e_tray_icon || { echo "no icon docked"; return 1; }
  echo "the icon docks at ${ICON_W}x${ICON_H}"
}

menu_opens() {
  e2e_tray_menu 1 || { echo "no menu after a press on the icon"; return 1; }
  e2e_screenshot "menu.$dpi"
  echo "the menu is $(xp geometry "$MENU_WIN" | cut -d' ' -f3-4 | tr ' ' x)"
  e2e_keys Escape
  xp wait-gone "$MENU_WIN" 3000 || { echo "Escape left the menu open"; return 1; }
}

exit_ends_program() {
  wine_menu_choose 1 3 || return 1
  e2e_program_exits 10 || return 1
  xp wait-tray-icons 0 3000 >/dev/null || { echo "the icon stayed"; return 1; }
}

# form_at DPI SCALE X Y W H: the program at DPI, its form expected at X,Y with W x H
# device pixels.
form_at() {
  local dpi=$1 scale=$2 x=$3 y=$4 w=$5 h=$6
  set_dpi "$dpi"
  wine_start_program
  win=$P1_WIN
  xp wait-quiet "$win" 300 5000 >/dev/null || true
  e2e_screenshot "form.$dpi"
  e2e_check "$dpi dpi: maps at $x,$y with a ${w}x$h client area" geometry_is "$x $y $w $h"
  e2e_check "$dpi dpi: has no frame" no_frame
  e2e_check "$dpi dpi: cut to the form's outline" outline_is_region
  e2e_check "$dpi dpi: shows the form's pixels" shows_form_pixels
  e2e_check "$dpi dpi: a left drag on the picture moves it by the drag" left_drag_moves
  e2e_check "$dpi dpi: the icon docks" icon_docks
  e2e_check "$dpi dpi: the icon's menu opens" menu_opens
  e2e_check "$dpi dpi: Exit from the icon's menu ends the program" exit_ends_program
}

# ---- dpiwindow ----

helper_pid='' helper_fd=''
# Its lines end in CR LF, as a Windows program's do.
helper_line() {
  read -r -t 20 -u "$helper_fd" line || echo "no line from dpiwindow"
  line=${line%$'\r'}
}

# expect_line WANT: the helper's next line is WANT.
expect_line() {
  local line
  helper_line
  [[ $line == "$1" ]] || { echo "got '$line', want '$1'"; return 1; }
}

# The pattern dpiwindow presents, W x H.
pattern() {
  convert -size "$1x$2" xc:black -channel R -fx '(i%256)/255' -channel G -fx '(j%256)/255' \
    -channel B -fx '(16*floor(i/256)+floor(j/256))/255' +channel -depth 8 "$3"
}

# presents_every_pixel X Y W H: the window there shows the whole pattern.
presents_every_pixel() {
  local got=$E2E_OUT/dpiwindow.$3x$4.png
  xp wait-quiet "$win" 300 5000 >/dev/null || true
  import -silent -window root -crop "$3x$4+$1+$2" +repage "$got"
  pattern "$3" "$4" "$E2E_OUT/pattern.$3x$4.png"
  e2e_same_pixels "$got" "$E2E_OUT/pattern.$3x$4.png" || { echo "not the pattern (see $got)"; return 1; }
}

# press BUTTON X Y WANT: a press and release at screen point X Y come as WANT.
press() {
  e2e_click "$1" "$2" "$3"
  expect_line "down $4" && expect_line "up $4"
}

# The one monitor: Xvfb's 1600 x 1200 pixels are 800 x 600 units at 2, its work
# area within them.
monitor_in_units() {
  local line m
  helper_line
  echo "$line"
  read -r -a m <<<"${line#monitor }"
  [[ $line == monitor* && "${m[*]:0:4}" == "0 0 800 600" && ${m[8]} == 2 ]] ||
    { echo "got '$line', want the monitor at 0 0 800 600 at 2"; return 1; }
  ((m[4] >= 0 && m[5] >= 0 && m[6] <= 800 && m[7] <= 600 && m[4] < m[6] && m[5] < m[7])) ||
    { echo "the work area ${m[*]:4:4} is not within the monitor"; return 1; }
}

dpi_changed() {
  e2e_click 3 310 240
  expect_line "down right 55 40 155 120" || return 1
  expect_line "scale 1.5 150 125 350 275" || return 1
  # The release comes at the new scale, where the window went.
  expect_line "up right 7 -7 155 120" || return 1
  xp wait-pos "$win" 300 250 3000 >/dev/null || true
  geometry_is "300 250 300 225"
}

dpiwindow() {
  set_dpi 192
  e2e_spawn_pipe helper_pid helper_fd wine "$DPIWINDOW_EXE"
  win=$(xp wait-map DpiWindow 60000) || e2e_die "dpiwindow showed no window"
  e2e_check "dpiwindow: its 200 x 150 units at 100,80 are its Bounds at scale 2" expect_line "ready 2 100 80 300 230"
  e2e_check "dpiwindow: the monitor is reported in units at scale 2" monitor_in_units
  e2e_check "dpiwindow: maps at 200,160 with 400 x 300 device pixels" geometry_is "200 160 400 300"
  e2e_check "dpiwindow: every device pixel is presented" presents_every_pixel 200 160 400 300
  e2e_check "dpiwindow: a press on its first device pixel is at 0,0" press 1 200 160 "left 0 0 100 80"
  e2e_check "dpiwindow: a press on its third is at 1,1" press 1 203 163 "left 1 1 101 81"
  e2e_check "dpiwindow: a press on its last is at 199,149" press 1 599 459 "left 199 149 299 229"
  e2e_check "dpiwindow: WM_DPICHANGED to 144 dpi: at the suggested place, 200 x 150 units at 1.5" dpi_changed
  e2e_check "dpiwindow: presented anew at 300 x 225" presents_every_pixel 300 250 300 225
  e2e_check "dpiwindow: a press on its third device pixel is at 1,1 at 1.5" press 1 302 252 "left 1 1 151 126"
  exec {helper_fd}<&-
  e2e_stop "$helper_pid"
}

native_reference
form_at 192 2 646 564 804 608
form_at 144 1.5 485 423 603 456
dpiwindow
e2e_finish
