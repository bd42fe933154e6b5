#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The native Wayland back end at scale 2: sway 1.7 headless with one output of
# 2048x1536 pixels at scale 2 (1024x768 coordinate units), swaybar's tray at the
# top, no XWayland, inside a private session bus. Screenshots (grim) are in the
# output's pixels; the pointer (tests/e2e/vpointer) moves in coordinate units.
# A window that presents device pixels at its scale (tests/e2e/scaleprobe.cpp), at
# 323,282: its picture covers 804x608 pixels of the screen at 646,564, one for
# one (no enlargement: a band of one-pixel checks shows as it was drawn), with
# what lies behind outside its region; the arrow over it is drawn at scale 2 (the
# same pixels as sway's own arrow); a click in its region reaches it at its
# coordinate units (up to the unit beside its hole), one in its hole or its cut
# corner passes it; a left drag moves it by the drag; its menu is drawn at
# twice the size in the output's pixels (sharp, not enlarged). With the output
# set to scale 1 the window is told, presents 402x304 pixels, one for one, and
# its menu is half the size; set back to 2, it is told again and is sharp again.
# The program itself: the icon's menu, opened by a click on the icon in swaybar
# (no press of ours: its catcher's path), is twice its size at scale 1, sharp.
# Where the form presents device pixels, it covers 804x608 pixels at 646,564,
# with what lies behind outside its outline, its picture the X11 back end's at
# half the size and sharper than an enlargement; a button's face shows a
# press; a left drag moves it by the drag. Where the form still presents one
# pixel per unit (a quarter of its window), those checks say so and are skipped.
# sway refuses to run as root: as root, the script runs itself as an unprivileged
# user it creates (p1-e2e).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
# shellcheck source-path=SCRIPTDIR source=wayland_lib.sh
source "$E2E_LIB_DIR/wayland_lib.sh"
# shellcheck source-path=SCRIPTDIR source=form_checks.sh
source "$E2E_LIB_DIR/form_checks.sh"

sni_need dbus-run-session gdbus sway swaymsg grim jq Xvfb import convert compare identify
VPOINTER=$P1_BIN_DIR/vpointer PROBE=$P1_BIN_DIR/scaleprobe
[[ -x $VPOINTER ]] || { echo "skipped: no $VPOINTER (the build found no libwayland-dev)"; exit 77; }
[[ -x $PROBE ]] || { echo "skipped: no $PROBE (the build has no Linux back ends)"; exit 77; }
e2e_as_user "$@"
sni_private_bus "$@"

e2e_begin "$P1_PROGRAM"
export XDG_RUNTIME_DIR=$E2E_TMP HOME=$E2E_TMP
W=$WL_W H=$WL_H X0=323 Y0=282
BACKGROUND='#336699'

# ---- the reference: what the X11 back end shows, and the region ----------------
wl_reference
e2e_stop "$E2E_XVFB_PID"
unset DISPLAY
region=$WL_REGION

# ---- the desktop -------------------------------------------------------------
wl_sway_with_bar "$E2E_TMP/sway.conf" \
  "output HEADLESS-1 resolution 2048x1536 position 0 0 scale 2 bg $BACKGROUND solid_color"

# The layout in coordinate units, for the pointer: 1024x768 at scale 2, 2048x1536 at 1.
LAYOUT=1024x768
vp() { "$VPOINTER" "$LAYOUT" "$@"; }
e2e_spawn HOLDER_PID vpointer-holder "$VPOINTER" 1024x768 keyboard sleep 3600000
end=$((SECONDS + 30))
until swaymsg -t get_inputs | jq -e 'any(.[]; .type == "pointer") and any(.[]; .type == "keyboard")' >/dev/null; do
  ((SECONDS < end)) || e2e_die "the virtual devices did not appear (see $E2E_OUT/vpointer-holder.log)"
  sleep 0.2
done
# The cursor shows in screenshots: it waits in the bottom-right corner. (Through
# another point: after a change of scale sway takes no move to the point the
# previous move went to, though the cursor has moved with the layout.)
away() { vp move 1000 700 move 1020 764; }
away || e2e_die "vpointer could not move the pointer"

# shot X Y W H FILE: that part of the layout (coordinate units), in the output's pixels.
shot() { grim -g "$1,$2 $3x$4" "$5"; }
grab_tray() { shot 824 0 200 24 "$1"; }
empty=$E2E_TMP/empty.png
wl_settled shot 824 0 200 24 "$empty" 10 || e2e_die "swaybar did not settle"

# blocks_not_uniform IMAGE: how many of its pixels differ from their 2x2 block's
# first pixel: 0 for a picture enlarged twice, many for one drawn at the size.
blocks_not_uniform() {
  convert "$1" -alpha off -sample 50% -sample 200% "$E2E_TMP/blocks.png"
  compare -metric AE "$1" "$E2E_TMP/blocks.png" null: 2>&1 || true
}

# ---- the probe: a window that presents device pixels ---------------------------
e2e_spawn PROBE_PID probe "$PROBE" wayland "$E2E_OUT"
LOG=$E2E_OUT/probe.log
lines() { wc -l <"$LOG"; }
# said LINE SECONDS [AFTER]: until the probe says LINE (after its first AFTER lines).
said() {
  local end=$((SECONDS + $2))
  until tail -n +$((${3:-0} + 1)) "$LOG" | grep -qxF -- "$1"; do
    ((SECONDS < end)) || { echo "the probe did not say '$1' (see $LOG)"; return 1; }
    sleep 0.1
  done
}

# probe_shows X Y SCALE SECONDS: until the screen at X Y is the probe's picture
# at SCALE pixel for pixel inside its region, and the background outside it.
probe_shows() {
  local x=$1 y=$2 s=$3 end=$((SECONDS + $4)) size got=$E2E_TMP/probe-shot.png
  local want=$E2E_TMP/probe-want.png outside=$E2E_TMP/probe-outside.png behind=$E2E_TMP/probe-behind.png
  size=$(identify -format '%wx%h' "$E2E_OUT/probe-$s.ppm")
  convert "$E2E_OUT/probe-$s.ppm" "$E2E_OUT/probe-$s.pgm" -compose multiply -composite "$want"
  convert "$E2E_OUT/probe-$s.pgm" -negate "$outside"
  convert -size "$size" "xc:$BACKGROUND" "$outside" -compose multiply -composite "$behind"
  while :; do
    if shot "$x" "$y" $W $H "$got" && [[ $(identify -format '%wx%h' "$got") == "$size" ]]; then
      e2e_masked "$got" "$E2E_OUT/probe-$s.pgm" "$E2E_TMP/probe-in.png"
      e2e_masked "$got" "$outside" "$E2E_TMP/probe-out.png"
      e2e_same_pixels "$E2E_TMP/probe-in.png" "$want" && e2e_same_pixels "$E2E_TMP/probe-out.png" "$behind" && return 0
    fi
    ((SECONDS < end)) || {
      cp "$got" "$E2E_OUT/probe-at-$x-$y-scale-$s.png"
      echo "the screen at $x,$y is not the probe's picture at scale $s (see $E2E_OUT/probe-at-$x-$y-scale-$s.png)"
      return 1
    }
    sleep 0.2
  done
}

# menu_box X Y W H: the open menu's left, top, width and height in the output's
# pixels of that part of the layout (its frame is #979797), or failure.
menu_box() {
  local box
  box=$(grim -g "$1,$2 $3x$4" - | convert - -alpha off -fill black +opaque '#979797' -format '%@' info: 2>/dev/null)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && ((BASH_REMATCH[1] >= 50)) || return 1
  echo "${BASH_REMATCH[3]} ${BASH_REMATCH[4]} ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}
# wait_menu X Y W H SECONDS: menu_box once a menu shows there.
wait_menu() {
  local end=$((SECONDS + $5))
  until menu_box "$1" "$2" "$3" "$4"; do
    ((SECONDS < end)) || { grim "$E2E_OUT/no-menu.png"; echo "no menu shows (see $E2E_OUT/no-menu.png)" >&2; return 1; }
    sleep 0.2
  done
}
# menu_sharp X Y W H FILE BOX: the menu of BOX (from menu_box of that area) saved
# to FILE is drawn at the output's pixels: its captions are no enlargement.
menu_sharp() {
  local l t w h n
  read -r l t w h <<<"$6"
  grim -g "$1,$2 $3x$4" - | convert - -crop "${w}x${h}+${l}+${t}" +repage "$5"
  n=$(blocks_not_uniform "$5")
  ((n >= 100)) || { echo "the menu is an enlargement ($n pixels differ from 2x2 blocks; see $5)"; return 1; }
}

X1=$((X0 + 40)) Y1=$((Y0 + 30))
probe_at_2() { said "scale 2 804 608" 20 && probe_shows $X0 $Y0 2 20; }

# The arrow over the probe (on its patch of the background's colour) is sway's own
# arrow over the background: the theme's arrow at scale 2, not one of scale 1 enlarged.
probe_arrow() {
  vp move $((X0 + 370)) $((Y0 + 270)) || return 1
  sleep 0.3
  shot $((X0 + 360)) $((Y0 + 260)) 40 40 "$E2E_OUT/arrow-probe.png"
  vp move 900 400 || return 1
  sleep 0.3
  shot 890 390 40 40 "$E2E_OUT/arrow-sway.png"
  away
  e2e_same_pixels "$E2E_OUT/arrow-probe.png" "$E2E_OUT/arrow-sway.png" ||
    { echo "the arrow over the probe is not sway's (see $E2E_OUT/arrow-probe.png, arrow-sway.png)"; return 1; }
}

probe_clicks() {
  local n
  n=$(lines)
  # The hole (300,100 - 360,200), its first unit, and the cut corner pass; the unit
  # before the hole and one in the middle of the picture are the probe's.
  vp move $((X0 + 330)) $((Y0 + 150)) sleep 50 down left sleep 50 up left \
    move $((X0 + 300)) $((Y0 + 150)) sleep 50 down left sleep 50 up left \
    move $((X0 + 5)) $((Y0 + 5)) sleep 50 down left sleep 50 up left \
    move $((X0 + 299)) $((Y0 + 150)) sleep 50 down left sleep 50 up left \
    move $((X0 + 250)) $((Y0 + 250)) sleep 50 down left sleep 50 up left || return 1
  away
  said "up L 250 250" 5 "$n" || return 1
  local got
  got=$(tail -n +$((n + 1)) "$LOG" | grep -E '^(down|up) ' | tr '\n' ',')
  [[ $got == "down L 299 150,up L 299 150,down L 250 250,up L 250 250," ]] ||
    { echo "the probe heard: $got"; return 1; }
}

probe_drags() {
  local x=$((X0 + 100)) y=$((Y0 + 250)) steps=() i n last
  n=$(lines)
  for ((i = 1; i <= 8; i++)); do steps+=(move $((x + 40 * i / 8)) $((y + 30 * i / 8)) sleep 30); done
  vp move $x $y sleep 50 down left sleep 50 "${steps[@]}" sleep 100 up left || return 1
  away
  sleep 0.5
  last=$(tail -n +$((n + 1)) "$LOG" | grep '^moved ' | tail -n 1)
  [[ $last == "moved $X1 $Y1" ]] || { echo "the probe's last move: '$last'"; return 1; }
  probe_shows $X1 $Y1 2 5
}

# probe_menu SCALE: opens the probe's menu by a right press at X1+250,Y1+250,
# sets MENU<SCALE> to its box, and closes it with Escape.
MENU2='' MENU1=''
probe_menu() {
  local n box
  n=$(lines)
  vp move $((X1 + 250)) $((Y1 + 250)) sleep 50 down right sleep 50 up right || return 1
  box=$(wait_menu $((X1 + 240)) $((Y1 + 240)) 240 140 5) || return 1
  printf -v "MENU$1" %s "$box"
  if [[ $1 == 2 ]]; then
    menu_sharp $((X1 + 240)) $((Y1 + 240)) 240 140 "$E2E_OUT/probe-menu-2.png" "$box" || return 1
  fi
  vp key Escape || return 1
  away
  said "chose 0" 5 "$n"
}

# to_scale S: the output to scale S; the probe is told and presents again.
to_scale() {
  local n size
  n=$(lines)
  swaymsg output HEADLESS-1 scale "$1" >/dev/null || return 1
  LAYOUT=$((2048 / $1))x$((1536 / $1))
  size="$((W * $1)) $((H * $1))"
  said "scale $1 $size" 10 "$n" || return 1
  away  # sway moved the pointer with the layout's new size
  probe_shows $X1 $Y1 "$1" 10
}

e2e_check "the probe presents 804x608 pixels at 646,564, one for one, what lies behind outside its region" \
  probe_at_2
e2e_check "the arrow over it is drawn at scale 2, as sway's own" probe_arrow
e2e_check "a click in its region reaches it at its units; its hole and its cut corner pass clicks" probe_clicks
e2e_check "a left drag moves it by the drag in units; it shows one for one there" probe_drags
e2e_check "its menu opens at twice the size, drawn in the output's pixels" probe_menu 2
e2e_check "the output at scale 1: the probe is told, presents 402x304 pixels, one for one" to_scale 1
e2e_check "its menu opens at scale 1 as well" probe_menu 1
e2e_check "the output back at scale 2: the probe is told again, one for one" to_scale 2
e2e_stop "$PROBE_PID"
echo "the probe's menu: $MENU2 at scale 2, $MENU1 at scale 1 (left top width height)"

# twice BOX2 BOX1: BOX2's size is twice BOX1's, within 2 pixels.
twice() {
  local w2 h2 w1 h1
  read -r _ _ w2 h2 <<<"$1"
  read -r _ _ w1 h1 <<<"$2"
  [[ -n $w2 && -n $w1 ]] || { echo "no menu sizes to compare"; return 1; }
  ((w2 >= 2 * w1 - 2 && w2 <= 2 * w1 + 2 && h2 >= 2 * h1 - 2 && h2 <= 2 * h1 + 2)) ||
    { echo "${w2}x$h2 at scale 2, ${w1}x$h1 at scale 1"; return 1; }
}
e2e_check "the menu at 2 is twice its size at 1" twice "$MENU2" "$MENU1"

# ---- the program ---------------------------------------------------------------
before=$E2E_TMP/before.png  # what lies behind the form: the background alone
convert -size $((2 * W))x$((2 * H)) "xc:$BACKGROUND" "$before"
e2e_spawn P1_PID program "$P1_PROGRAM"
NAME=$(sni_name "$P1_PID")

# icon_point: the middle of what differs in the tray from the empty one, in units.
icon_point() {
  local box w h x y
  grab_tray "$E2E_TMP/tray.png"
  box=$(convert "$empty" "$E2E_TMP/tray.png" -alpha off -compose difference -composite -threshold 0 -format '%@' info:)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || { echo "no icon in the tray ($box)"; return 1; }
  read -r w h x y <<<"${BASH_REMATCH[*]:1}"
  echo $((824 + (x + w / 2) / 2)) $(((y + h / 2) / 2))
}
TRAY_MENU=
tray_menu() {
  local ix iy
  sni_wait_registered "$NAME" yes 15 || return 1
  read -r ix iy < <(icon_point) || return 1
  vp move "$ix" "$iy" sleep 50 down right sleep 50 up right || return 1
  away
  TRAY_MENU=$(wait_menu 600 0 424 270 5) || return 1
  menu_sharp 600 0 424 270 "$E2E_OUT/tray-menu-2.png" "$TRAY_MENU" || return 1
  vp key Escape || return 1
  local end=$((SECONDS + 5))
  while menu_box 600 0 424 270 >/dev/null; do
    ((SECONDS < end)) || { echo "Escape left the menu open"; return 1; }
    sleep 0.2
  done
  echo "the icon's menu: $TRAY_MENU at scale 2"
  twice "$TRAY_MENU" "$MENU1"
}
e2e_check "the icon's menu from swaybar is twice its size at 1, drawn in the output's pixels" tray_menu

# The form's outline at scale 2 (each unit of the region a 2x2 block) and its
# outside, and the X11 back end's picture inside it.
inside2=$E2E_TMP/inside2.png outside2=$E2E_TMP/outside2.png
convert "$WL_INSIDE" -sample 200% "$inside2"
# The region is cut at the device's resolution, so its edge is not the 1x steps
# doubled: outside is checked a device pixel away from it.
convert "$WL_OUTSIDE" -sample 200% -morphology Erode Square:1 "$outside2"
# form_shot FILE [X Y]: the form's window in the output's pixels, once two grabs agree.
form_shot() {
  local x=${2:-$X0} y=${3:-$Y0} prev=$E2E_TMP/form-prev.png end=$((SECONDS + 10))
  shot "$x" "$y" $W $H "$prev"
  while :; do
    sleep 0.3
    shot "$x" "$y" $W $H "$1"
    e2e_same_pixels "$prev" "$1" && return 0
    ((SECONDS < end)) || return 1
    cp "$1" "$prev"
  done
}

FORM_SCALED=no
form_covers_its_window() {
  local got=$E2E_TMP/form.png part=$E2E_TMP/form-part.png was=$E2E_TMP/before-part.png
  local end=$((SECONDS + 20))
  # Until it has drawn: its top-left quarter is no longer what was behind.
  until form_shot "$got" && convert "$got" -crop 402x304+0+0 +repage "$part" &&
    convert "$before" -crop 402x304+0+0 +repage "$was" && ! e2e_same_pixels "$part" "$was"; do
    ((SECONDS < end)) || { echo "the form did not show"; return 1; }
  done
  cp "$got" "$E2E_OUT/form-2.png"
  # Its right half: what lies behind where the form fills only the top-left quarter.
  convert "$got" -crop 402x608+402+0 +repage "$part"
  convert "$before" -crop 402x608+402+0 +repage "$was"
  if e2e_same_pixels "$part" "$was"; then
    echo "skipped: the form presents one pixel per unit, in the top-left quarter of its window (see $E2E_OUT/form-2.png)"
    return 0
  fi
  FORM_SCALED=yes
  local in=$E2E_TMP/form-in.png out=$E2E_TMP/form-out.png behind=$E2E_TMP/behind-out.png rmse n
  e2e_masked "$got" "$outside2" "$out"
  e2e_masked "$before" "$outside2" "$behind"
  e2e_same_pixels "$out" "$behind" || { echo "outside the outline is not what lies behind (see $E2E_OUT/form-2.png)"; return 1; }
  e2e_masked "$got" "$inside2" "$in"
  convert "$in" -scale 50% "$E2E_TMP/form-half.png"
  rmse=$(compare -metric RMSE "$E2E_TMP/form-half.png" "$WL_REFERENCE" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/') || true
  awk -v e="$rmse" 'BEGIN { exit !(e < 0.08) }' ||
    { echo "at half the size the form is not the X11 back end's picture (RMSE $rmse; see $E2E_OUT/form-2.png)"; return 1; }
  n=$(blocks_not_uniform "$in")
  ((n >= 1000)) || { echo "the form is an enlargement ($n pixels differ from 2x2 blocks)"; return 1; }
}

# A button's square is at 64,200 in the form, 17x17; its face is the circle in it.
button_shows_press() {
  [[ $FORM_SCALED == yes ]] || { echo "skipped: the form presents one pixel per unit"; return 0; }
  local x=$((X0 + 64)) y=$((Y0 + 200)) before=$E2E_TMP/face-before.png now=$E2E_TMP/face.png end pid
  face() { grim -g "$x,$y 17x17" "$1"; }
  vp move $((x + 8)) $((y + 8)) || return 1
  sleep 0.5  # a hover look settles first
  face "$before"
  # One pointer device presses and releases: sway counts a press until its own device releases it.
  e2e_spawn pid press "$VPOINTER" "$LAYOUT" move $((x + 8)) $((y + 8)) sleep 100 down left sleep 2000 up left
  end=$((SECONDS + 2))
  until face "$now" && ! e2e_same_pixels "$now" "$before"; do
    ((SECONDS < end)) || { e2e_wait_pid "$pid" 5 || true; echo "the face did not change while held"; return 1; }
    sleep 0.1
  done
  cp "$now" "$E2E_OUT/button-held-2.png"
  e2e_wait_pid "$pid" 5 || { echo "the press did not end"; return 1; }
  end=$((SECONDS + 3))
  until face "$now" && e2e_same_pixels "$now" "$before"; do
    ((SECONDS < end)) || { cp "$now" "$E2E_OUT/button-after-2.png"; echo "the face did not return after the release"; return 1; }
    sleep 0.1
  done
  away
}

form_drags() {
  [[ $FORM_SCALED == yes ]] || { echo "skipped: the form presents one pixel per unit"; return 0; }
  local gx gy x y steps=() i at=$E2E_TMP/form-before-drag.png got=$E2E_TMP/form-after-drag.png end
  read -r gx gy < <(pick_grab_point) || return 1
  x=$((X0 + gx)) y=$((Y0 + gy))
  form_shot "$at" || return 1
  for ((i = 1; i <= 8; i++)); do steps+=(move $((x + 40 * i / 8)) $((y + 30 * i / 8)) sleep 30); done
  vp move $x $y sleep 50 down left sleep 50 "${steps[@]}" sleep 100 up left || return 1
  away
  end=$((SECONDS + 5))
  until form_shot "$got" $X1 $Y1 && e2e_same_pixels "$got" "$at"; do
    ((SECONDS < end)) || { cp "$got" "$E2E_OUT/form-after-drag.png"; echo "the form is not at $X1,$Y1 (see $E2E_OUT/form-after-drag.png)"; return 1; }
  done
}

e2e_check "the form covers 804x608 pixels at 646,564, sharp, what lies behind outside its outline" \
  form_covers_its_window
e2e_check "a button's face shows a press at scale 2" button_shows_press
e2e_check "a left drag on the picture moves the form by the drag at scale 2" form_drags
exit_ends() { sni_choose "$NAME" Выход && e2e_program_exits 20; }
e2e_check "Exit from the icon's menu ends the program with status 0" exit_ends
e2e_finish
