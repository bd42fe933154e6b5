#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The program on a Wayland desktop through XWayland (--backend x11; on its own it
# takes the native back end, wayland_sway.sh): sway 1.7 with swaybar
# (headless), inside a private session bus. The form floats at 402x304 without a
# border; inside its outline it shows the pixels it shows on Xvfb (the reference
# is taken first), and outside it, in the window's rectangle, the desktop behind
# (sway takes no X shape for drawing: the pixels' alpha makes it); the icon is a
# StatusNotifierItem in swaybar's tray that animates; its menu carries the
# popup's items and runs Hide, Show and Exit; the form shown again is drawn as
# before; Exit leaves status 0 and takes the item out of the watcher and the bar.
# A skin of one's own with a hole (skin_pictures.sh) shows its picture, and the
# desktop through the hole and around it.
# sway refuses to run as root: as root, the script runs itself as an unprivileged
# user it creates (p1-e2e).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
# shellcheck source-path=SCRIPTDIR source=skin_pictures.sh
source "$E2E_LIB_DIR/skin_pictures.sh"

sni_need dbus-run-session gdbus sway swaymsg grim jq Xwayland Xvfb import convert compare
e2e_as_user "$@"
sni_private_bus "$@"

e2e_begin "$P1_PROGRAM"
export XDG_RUNTIME_DIR=$E2E_TMP HOME=$E2E_TMP
W=402 H=304

# ---- the reference: the form's pixels on Xvfb, and its region ----------------
region=$E2E_TMP/region
e2e_expected_region "$region" || e2e_die "formdump --region failed"
e2e_start_x
e2e_spawn X11_PID xvfb-program "$P1_PROGRAM" --backend x11
P1_WIN=$(xp wait-map "$P1_TITLE" 15000) || e2e_die "the form did not appear on Xvfb (see $E2E_OUT/xvfb-program.log)"
xp wait-quiet "$P1_WIN" 300 5000 || true
read -r rx ry _ < <(xp geometry "$P1_WIN")
import -silent -window root -crop "${W}x${H}+$rx+$ry" +repage "$E2E_OUT/xvfb-form.png"
e2e_stop "$X11_PID"
e2e_stop "$E2E_XVFB_PID"
unset DISPLAY
inside=$E2E_TMP/inside.png outside=$E2E_TMP/outside.png reference=$E2E_TMP/reference.png
e2e_region_masks "$region" $W $H "$inside" "$outside"
e2e_masked "$E2E_OUT/xvfb-form.png" "$inside" "$reference"

# ---- the desktop -------------------------------------------------------------
cat >"$E2E_TMP/sway.conf" <<'CONF'
output * resolution 1024x768 position 0 0 bg #336699 solid_color
xwayland enable
default_border normal 2
default_floating_border normal 2
bar {
  position top
  height 24
  tray_output *
  colors { background #202020 }
}
CONF
e2e_start_sway "$E2E_TMP/sway.conf" || e2e_die "no sway"
end=$((SECONDS + 30))
# swaybar is the watcher here as well as the host.
sni_wait_bus_name org.kde.StatusNotifierWatcher 30 || e2e_die "swaybar took no watcher name (see $E2E_OUT/sway.log)"
swaymsg exec "echo \$DISPLAY >$E2E_TMP/display" >/dev/null
until [[ -s $E2E_TMP/display ]]; do
  ((SECONDS < end)) || e2e_die "sway gave no X display"
  sleep 0.2
done
X_DISPLAY=$(<"$E2E_TMP/display")

# The right end of the bar, where the tray is.
grab_tray() { grim -g "824,0 200x24" "$1"; }
empty=$E2E_TMP/empty.png
grab_tray "$empty"
desktop=$E2E_TMP/desktop-before.png
grim "$desktop"

tree() { swaymsg -t get_tree; }
# "type width height border" of the form's node, empty when it isn't in the tree.
form_node() { tree | jq -r '.. | objects | select(.name? == "Project1") | "\(.type) \(.rect.width) \(.rect.height) \(.border)"'; }
wait_form() { # present|absent SECONDS
  local end=$((SECONDS + $2)) got
  while :; do
    got=$(form_node)
    if [[ $1 == present && -n $got ]] || [[ $1 == absent && -z $got ]]; then return 0; fi
    ((SECONDS < end)) || { echo "the form is not $1 (tree: ${got:-none})"; return 1; }
    sleep 0.2
  done
}

# The X11 back end asked for: on its own the program takes the layer shell here.
e2e_spawn P1_PID program env DISPLAY="$X_DISPLAY" "$P1_PROGRAM" --backend x11
wait_form present 30 >/dev/null || e2e_die "the main form did not appear (see $E2E_OUT/program.log)"
NAME=$(sni_name "$P1_PID")

# "x y" of the form's node on the screen.
form_at() { tree | jq -r '.. | objects | select(.name? == "Project1") | "\(.rect.x) \(.rect.y)"' | head -n 1; }

# form_drawn SHOT: until the outline's inside is the reference, the form's
# rectangle on the screen in SHOT; and the desktop that was there before the
# program in SHOT.before.
form_drawn() {
  local x y got=$E2E_TMP/got.png end=$((SECONDS + 10))
  read -r x y < <(form_at) || { echo "the form is not in the tree"; return 1; }
  convert "$desktop" -crop "${W}x${H}+$x+$y" +repage "$1.before"
  until grim -g "$x,$y ${W}x${H}" "$1" && e2e_masked "$1" "$inside" "$got" && e2e_same_pixels "$got" "$reference"; do
    ((SECONDS < end)) || { echo "inside the outline at $x,$y differs from Xvfb's pixels (see $1)"; return 1; }
    sleep 0.2
  done
}

# behind_shows SHOT: outside the outline SHOT has the desktop's pixels, not black.
behind_shows() {
  local a=$E2E_TMP/outside-now.png b=$E2E_TMP/outside-before.png
  e2e_masked "$1" "$outside" "$a"
  e2e_masked "$1.before" "$outside" "$b"
  e2e_same_pixels "$a" "$b" || { echo "outside the outline is not the desktop behind (see $1)"; return 1; }
}

drawn_with_desktop_behind() { form_drawn "$1" && behind_shows "$1"; }

floats_without_border() {
  local got
  got=$(form_node)
  [[ $got == "floating_con 402 304 none" || $got == "floating_con 402 304 csd" ]] || { echo "sway has it as: $got"; return 1; }
}

shows_and_animates() {
  local shot=$E2E_TMP/shown.png end=$((SECONDS + 20))
  sni_wait_registered "$NAME" yes 20 || return 1
  until grab_tray "$shot" && sni_differs "$empty" "$shot" >/dev/null; do
    ((SECONDS < end)) || { echo "nothing appeared in swaybar's tray"; return 1; }
    sleep 0.2
  done
  grim "$E2E_OUT/desktop.png"
  sni_wait_frames grab_tray 10
}

hide_removes() {
  sni_choose "$NAME" Спрятать || return 1
  wait_form absent 10
}

show_brings_back() {
  sni_choose "$NAME" Показать || return 1
  wait_form present 10
}

e2e_check "floats at 402x304 without a border" floats_without_border
e2e_check "inside its outline it shows the pixels it shows on Xvfb" form_drawn "$E2E_OUT/form.png"
e2e_check "outside its outline, in its rectangle, the desktop shows" behind_shows "$E2E_OUT/form.png"
e2e_check "shows in swaybar's tray and animates" shows_and_animates
e2e_check "the menu's layout carries the popup's items" sni_layout_has_items "$NAME"
e2e_check "Hide from the menu takes the form away" hide_removes
e2e_check "Show from the menu brings it back" show_brings_back
e2e_check "shown again, it is drawn as before with the desktop behind" \
  drawn_with_desktop_behind "$E2E_OUT/form-again.png"
e2e_check "Exit ends the program with status 0 and the item leaves" \
  sni_exit_ends_and_leaves "$NAME" grab_tray "$empty"

# The same checks for a picture of one's own: its opaque pixels are the reference.
skin_pictures "$E2E_TMP"
"$P1_BIN_DIR/mkform" --skin "$E2E_TMP/skin.png" -o "$E2E_TMP/skin.bin" || e2e_die "mkform failed"
skin_expected "$E2E_TMP/skin.png" >"$region" || e2e_die "cannot read the picture"
W=160 H=120
e2e_region_masks "$region" $W $H "$inside" "$outside"
e2e_masked "$E2E_TMP/skin.png" "$inside" "$reference"
e2e_spawn P1_PID skin-program env DISPLAY="$X_DISPLAY" "$P1_PROGRAM" --backend x11 --form "$E2E_TMP/skin.bin"
wait_form present 30 >/dev/null || e2e_die "the skin's form did not appear (see $E2E_OUT/skin-program.log)"
e2e_check "a skin of one's own shows its picture, and the desktop through its hole and around it" \
  drawn_with_desktop_behind "$E2E_OUT/skin.png"
e2e_finish
