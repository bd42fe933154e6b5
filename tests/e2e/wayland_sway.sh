#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The program on its native Wayland back end: sway 1.7 headless without XWayland,
# swaybar for the tray, two tiled foot terminals, inside a private session bus.
# The form is a layer surface at its place (323,282), above the terminals, with the
# same pixels inside its outline as the X11 back end shows on Xvfb (the reference
# is taken first) and the terminal showing through outside it; a click outside the
# outline reaches the terminal behind (it takes the focus); a left drag on the
# picture moves the form by the drag, and a drag cut short by the pointer's leave
# ends there; Hide, Show and Exit from the tray's menu
# work and Exit leaves status 0; with the tray taken away, the right press on the
# picture opens the menu as an xdg_popup, which a click elsewhere or Escape closes
# and in which Down, Up and Return choose an item; a click on the icon in swaybar
# opens the same menu (without a press of ours to grab with), whether the form shows
# or not, and it closes at a choice, at Escape and at a click elsewhere.
# The pointer and the keyboard are tests/e2e/vpointer (the virtual pointer and
# virtual keyboard protocols).
# sway refuses to run as root: as root, the script runs itself as an unprivileged
# user it creates (p1-e2e).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
# shellcheck source-path=SCRIPTDIR source=form_checks.sh
source "$E2E_LIB_DIR/form_checks.sh"
# shellcheck source-path=SCRIPTDIR source=wayland_lib.sh
source "$E2E_LIB_DIR/wayland_lib.sh"

sni_need dbus-run-session gdbus sway swaymsg grim jq foot Xvfb import convert compare
VPOINTER=$P1_BIN_DIR/vpointer
[[ -x $VPOINTER ]] || { echo "skipped: no $VPOINTER (the build found no libwayland-dev)"; exit 77; }
e2e_as_user "$@"
sni_private_bus "$@"

e2e_begin "$P1_PROGRAM"
export XDG_RUNTIME_DIR=$E2E_TMP HOME=$E2E_TMP
W=402 H=304 X0=323 Y0=282

# ---- the reference: what the X11 back end shows, and the region ----------------
wl_reference
e2e_stop "$E2E_XVFB_PID"
unset DISPLAY
region=$WL_REGION inside=$WL_INSIDE outside=$WL_OUTSIDE reference=$WL_REFERENCE

# ---- the desktop -------------------------------------------------------------
wl_sway_with_bar "$E2E_TMP/sway.conf" \
  "output * resolution 1024x768 position 0 0 bg #336699 solid_color"
end=$((SECONDS + 30))

# One pointer and one keyboard device for the whole test, there before any client:
# the seat has both from the start, and clients don't lose them (and the next enter
# with them) each time a vpointer run ends.
e2e_spawn HOLDER_PID vpointer-holder "$VPOINTER" 1024x768 keyboard sleep 3600000
until swaymsg -t get_inputs | jq -e 'any(.[]; .type == "pointer") and any(.[]; .type == "keyboard")' >/dev/null; do
  ((SECONDS < end)) || e2e_die "the virtual devices did not appear (see $E2E_OUT/vpointer-holder.log)"
  sleep 0.2
done
# The cursor shows in screenshots: it waits in the bottom-right corner, away from the form.
away=(move 1020 764)
"$VPOINTER" 1024x768 "${away[@]}" || e2e_die "vpointer could not move the pointer"

# The right terminal comes last and has the focus; only a click gives it to the left one.
e2e_spawn FOOT1_PID foot-left foot -o colors.background=7a3b3b sleep 600
until [[ $(swaymsg -t get_tree | jq '[.. | objects | select(.app_id? == "foot")] | length') == 1 ]]; do
  ((SECONDS < end)) || e2e_die "the left terminal did not appear (see $E2E_OUT/foot-left.log)"
  sleep 0.2
done
e2e_spawn FOOT2_PID foot-right foot -o colors.background=3b7a4a sleep 600
feet() { swaymsg -t get_tree | jq '[.. | objects | select(.app_id? == "foot")] | length'; }
until [[ $(feet) == 2 ]]; do
  ((SECONDS < end)) || e2e_die "the terminals did not appear (see $E2E_OUT/foot-*.log)"
  sleep 0.2
done

# grab_at X Y OUT: the form-sized part of the screen at X Y.
grab_at() { grim -g "$1,$2 ${W}x${H}" "$3"; }
# grab_settled X Y OUT: the same, once two grabs in a row agree.
grab_settled() {
  local prev=$E2E_TMP/settle.png end=$((SECONDS + 10))
  grab_at "$1" "$2" "$prev"
  while :; do
    sleep 0.3
    grab_at "$1" "$2" "$3"
    e2e_same_pixels "$prev" "$3" && return 0
    ((SECONDS < end)) || return 1
    cp "$3" "$prev"
  done
}
before=$E2E_TMP/before.png
grab_settled $X0 $Y0 "$before" || e2e_die "the terminals did not settle"
grab_tray() { grim -g "824,0 200x24" "$1"; }
empty=$E2E_TMP/empty.png
grab_tray "$empty"

# form_shown_at X Y SECONDS: until the outline's inside at X Y is the reference.
form_shown_at() {
  local shot=$E2E_TMP/shot.png got=$E2E_TMP/got.png end=$((SECONDS + $3))
  while :; do
    grab_at "$1" "$2" "$shot"
    e2e_masked "$shot" "$inside" "$got"
    e2e_same_pixels "$got" "$reference" && return 0
    ((SECONDS < end)) || {
      cp "$shot" "$E2E_OUT/form-at-$1-$2.png"
      echo "the form's pixels at $1,$2 are not the X11 back end's (see $E2E_OUT/form-at-$1-$2.png)"
      return 1
    }
    sleep 0.2
  done
}

e2e_spawn P1_PID program "$P1_PROGRAM"
NAME=$(sni_name "$P1_PID")

shows_at_its_place() {
  form_shown_at $X0 $Y0 20 || return 1
  grim "$E2E_OUT/desktop.png"
}

# Outside the outline the terminal behind shows, as it did before the program.
behind_shows_through() {
  local shot=$E2E_TMP/through.png a=$E2E_TMP/through-a.png b=$E2E_TMP/through-b.png
  grab_at $X0 $Y0 "$shot"
  e2e_masked "$shot" "$outside" "$a"
  e2e_masked "$before" "$outside" "$b"
  e2e_same_pixels "$a" "$b" || { echo "outside the outline differs from the terminals behind"; return 1; }
}

# read -r ox oy: a point of the window's rectangle outside the region.
read -r ox oy < <(pick_outside_point "$region") || e2e_die "the region covers the whole window"
read -r gx gy < <(pick_grab_point "$region") || e2e_die "no grab point"

focused_pid() { swaymsg -t get_tree | jq '.. | objects | select(.focused? == true) | .pid'; }
click_reaches_behind() {
  [[ $(focused_pid) == "$FOOT2_PID" ]] || { echo "the right terminal has no focus to begin with"; return 1; }
  "$VPOINTER" 1024x768 move $((X0 + ox)) $((Y0 + oy)) sleep 50 down left sleep 50 up left "${away[@]}" || return 1
  local end=$((SECONDS + 5))
  until [[ $(focused_pid) == "$FOOT1_PID" ]]; do
    ((SECONDS < end)) || { echo "the terminal behind did not get the click at $((X0 + ox)),$((Y0 + oy))"; return 1; }
    sleep 0.1
  done
}

X1=$((X0 + 40)) Y1=$((Y0 + 30))
left_drag_moves_it() {
  local x=$((X0 + gx)) y=$((Y0 + gy)) steps=() i
  for ((i = 1; i <= 8; i++)); do steps+=(move $((x + 40 * i / 8)) $((y + 30 * i / 8)) sleep 30); done
  "$VPOINTER" 1024x768 move "$x" "$y" sleep 50 down left sleep 50 "${steps[@]}" sleep 100 up left "${away[@]}" || return 1
  form_shown_at $X1 $Y1 5
}

# devices PRESENT|ABSENT SECONDS: until the seat has a pointer and a keyboard, or no pointer.
devices() {
  local end=$((SECONDS + $2)) want='any(.[]; .type == "pointer") and any(.[]; .type == "keyboard")'
  [[ $1 == absent ]] && want='all(.[]; .type != "pointer")'
  until swaymsg -t get_inputs | jq -e "$want" >/dev/null; do
    ((SECONDS < end)) || { echo "the seat's devices are not $1"; return 1; }
    sleep 0.2
  done
}

# A drag cut short: the device that pressed goes with the button down, then the
# seat loses its pointer (the holder of the devices goes too), so the form gets a
# leave and never the release. It stays where the drag left it while the pointer
# moves with no button held; the next left press on the picture drags it again,
# by a drag whose pointer jumps out of the form and back, to X1 Y1.
X2=$((X1 + 30)) Y2=$((Y1 + 20))
interrupted_drag_ends() {
  local x=$((X1 + gx)) y=$((Y1 + gy))
  "$VPOINTER" 1024x768 move $x $y sleep 50 down left sleep 50 move $((x + 15)) $((y + 10)) sleep 30 \
    move $((x + 30)) $((y + 20)) sleep 100 || return 1
  e2e_stop "$HOLDER_PID"
  devices absent 10 || return 1
  e2e_spawn HOLDER_PID vpointer-holder "$VPOINTER" 1024x768 keyboard sleep 3600000
  devices present 10 || return 1
  "$VPOINTER" 1024x768 move 100 650 sleep 50 move 150 700 sleep 50 move 200 740 sleep 50 "${away[@]}" || return 1
  sleep 0.5
  form_shown_at $X2 $Y2 2 || { echo "the form followed the pointer with no button held"; return 1; }
  # sway still counts the press of the device that went (it counts presses, not
  # buttons), and sends every event to the form until the count is 0: a lone release.
  "$VPOINTER" 1024x768 up left || return 1
  x=$((X2 + gx)) y=$((Y2 + gy))
  "$VPOINTER" 1024x768 move $x $y sleep 50 down left sleep 50 move $((x + 300)) $((y - 250)) sleep 50 \
    move $((x - 30)) $((y - 20)) sleep 100 up left "${away[@]}" || return 1
  form_shown_at $X1 $Y1 5
}

# form_gone_at X Y SECONDS: until the outline's inside at X Y is no longer the form.
form_gone_at() {
  local end=$((SECONDS + $3)) shot=$E2E_TMP/hidden.png
  until grab_at "$1" "$2" "$shot" && ! { e2e_masked "$shot" "$inside" "$E2E_TMP/hidden-in.png" && e2e_same_pixels "$E2E_TMP/hidden-in.png" "$reference"; }; do
    ((SECONDS < end)) || { echo "the form still shows"; return 1; }
    sleep 0.2
  done
}

# What shows at X1 Y1 with the form hidden, for the later checks that hide it.
hidden=$E2E_TMP/hidden-ref.png
hide_takes_it_away() {
  sni_choose "$NAME" Спрятать || return 1
  form_gone_at $X1 $Y1 10 || return 1
  grab_settled $X1 $Y1 "$hidden" || { echo "the screen did not settle"; return 1; }
  e2e_masked "$hidden" "$inside" "$E2E_TMP/hidden-in.png"
}

# hidden_again SECONDS: until the outline's inside at X1 Y1 is what showed there
# when Hide took the form away (no form, no menu).
hidden_again() {
  local end=$((SECONDS + $1)) shot=$E2E_TMP/again.png
  until grab_at $X1 $Y1 "$shot" && e2e_masked "$shot" "$inside" "$E2E_TMP/again-in.png" &&
    e2e_same_pixels "$E2E_TMP/again-in.png" "$E2E_TMP/hidden-in.png"; do
    ((SECONDS < end)) || { cp "$shot" "$E2E_OUT/not-hidden.png"; echo "the form or its menu still shows (see $E2E_OUT/not-hidden.png)"; return 1; }
    sleep 0.2
  done
}

show_brings_it_back() {
  sni_choose "$NAME" Показать || return 1
  form_shown_at $X1 $Y1 10
}

e2e_check "shows at 323,282 with the X11 back end's pixels, above the terminals" shows_at_its_place
e2e_check "the terminal behind shows outside the outline" behind_shows_through
e2e_check "a click outside the outline reaches the terminal behind" click_reaches_behind
e2e_check "a left drag on the picture moves the form by the drag" left_drag_moves_it
e2e_check "a drag cut short ends: the form stays, and the next left press drags it" interrupted_drag_ends
e2e_check "the icon is in swaybar's tray" sni_wait_registered "$NAME" yes 10
e2e_check "Hide from the menu takes the form away" hide_takes_it_away
e2e_check "Show from the menu brings it back where it was" show_brings_it_back
# pixel_at X Y: the screen's pixel as rrggbb.
pixel_at() { grim -g "$1,$2 1x1" - | convert - -alpha off -format '%[hex:p{0,0}]' info: | tail -c 6; }
# wait_pixel X Y is|not RRGGBB SECONDS
wait_pixel() {
  local end=$((SECONDS + $5)) got
  while :; do
    got=$(pixel_at "$1" "$2")
    if [[ $3 == is && ${got,,} == "${4,,}" ]] || [[ $3 == not && ${got,,} != "${4,,}" ]]; then return 0; fi
    ((SECONDS < end)) || { echo "the pixel at $1,$2 is $got"; return 1; }
    sleep 0.2
  done
}

# Without a tray the right press on the picture opens the icon's menu: an
# xdg_popup of the layer surface at the press, which a click elsewhere closes.
# The menu's frame (#979797) runs along its top edge from the press point.
MX=$((X1 + gx)) MY=$((Y1 + gy))
open_picture_menu() {
  "$VPOINTER" 1024x768 move $MX $MY sleep 50 down right sleep 50 up right || return 1
  wait_pixel $((MX + 90)) $MY is 979797 5 || { grim "$E2E_OUT/popup.png"; return 1; }
}

popup_opens_and_closes() {
  swaymsg bar bar-0 tray_output none >/dev/null || return 1
  sleep 4  # the icon counts as shown for 3 s after the watcher goes
  open_picture_menu || return 1
  grim "$E2E_OUT/popup.png"
  "$VPOINTER" 1024x768 move 1000 700 sleep 50 down left sleep 50 up left "${away[@]}" || return 1
  wait_pixel $((MX + 90)) $MY not 979797 5
}

# The keys of the open menu: Escape closes it; Down, Up and Return choose an item.
# Down Down Up Down lands on Спрятать only if both arrows move the right way (three
# Downs would choose Выход and end the program).
escape_closes_popup() {
  open_picture_menu || return 1
  "$VPOINTER" 1024x768 key Escape || return 1
  wait_pixel $((MX + 90)) $MY not 979797 5
}
keys_choose_hide() {
  open_picture_menu || return 1
  "$VPOINTER" 1024x768 key Down key Down key Up key Down || return 1
  sleep 0.3
  grim "$E2E_OUT/popup-keys.png"  # Спрятать highlighted
  "$VPOINTER" 1024x768 key Return "${away[@]}" || return 1
  hidden_again 5
}
tray_back_shows_it() {
  swaymsg bar bar-0 tray_output '*' >/dev/null || return 1
  sni_wait_registered "$NAME" yes 15 || return 1
  show_brings_it_back
}

e2e_check "without a tray the right press opens the menu as a popup; a click elsewhere closes it" \
  popup_opens_and_closes
e2e_check "Escape closes the open menu" escape_closes_popup
e2e_check "Down, Up and Return in the open menu choose Спрятать" keys_choose_hide
e2e_check "with the tray back, Show from its menu brings the form back" tray_back_shows_it
# A click on the icon in swaybar has swaybar call the item (ContextMenu for the
# right button), with no press of ours for a popup's grab: the menu then belongs
# to a transparent overlay over the output, which has the keyboard and closes the
# menu at a press outside it, whether the form shows or not.
# icon_point: the middle of what differs in the tray from the empty one.
icon_point() {
  local box w h x y
  grab_tray "$E2E_TMP/tray.png"
  box=$(convert "$empty" "$E2E_TMP/tray.png" -alpha off -compose difference -composite -threshold 0 -format '%@' info:)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || { echo "no icon in the tray ($box)"; return 1; }
  read -r w h x y <<<"${BASH_REMATCH[*]:1}"
  echo $((824 + x + w / 2)) $((y + h / 2))
}
# menu_box: the open menu's left, top, width and height (its frame, #979797, in the
# screen's top-right quarter), or failure when none shows.
menu_box() {
  local box
  box=$(grim -g "600,0 424x300" - | convert - -alpha off -fill black +opaque '#979797' -format '%@' info:)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && ((BASH_REMATCH[1] >= 50)) || return 1
  echo $((600 + BASH_REMATCH[3])) "${BASH_REMATCH[4]}" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
}
# wait_menu shown|gone SECONDS
wait_menu() {
  local end=$((SECONDS + $2))
  until if [[ $1 == shown ]]; then menu_box >/dev/null; else ! menu_box >/dev/null; fi; do
    ((SECONDS < end)) || { grim "$E2E_OUT/tray-menu-$1.png"; echo "the menu is not $1 (see $E2E_OUT/tray-menu-$1.png)"; return 1; }
    sleep 0.2
  done
}
# open_tray_menu [BUTTON]: a click on the icon (right: ContextMenu; left: Activate,
# which opens the menu too, the icon's LeftPopup).
open_tray_menu() {
  local ix iy b=${1:-right}
  read -r ix iy < <(icon_point) || return 1
  "$VPOINTER" 1024x768 move "$ix" "$iy" sleep 50 down "$b" sleep 50 up "$b" "${away[@]}" || return 1
  wait_menu shown 5
}

tray_menu_opens_and_closes() {
  open_tray_menu || return 1
  grim "$E2E_OUT/tray-menu.png"
  "$VPOINTER" 1024x768 move 100 700 sleep 50 down left sleep 50 up left "${away[@]}" || return 1
  wait_menu gone 5
}
# With the menu gone, so is what caught the presses: a click reaches the other terminal.
tray_menu_escape() {
  open_tray_menu left || return 1
  "$VPOINTER" 1024x768 key Escape "${away[@]}" || return 1
  wait_menu gone 5 || return 1
  local x=900 want=$FOOT2_PID end=$((SECONDS + 5))
  [[ $(focused_pid) == "$FOOT2_PID" ]] && x=100 want=$FOOT1_PID
  "$VPOINTER" 1024x768 move $x 700 sleep 50 down left sleep 50 up left "${away[@]}" || return 1
  until [[ $(focused_pid) == "$want" ]]; do
    ((SECONDS < end)) || { echo "the click at $x,700 after the menu did not reach the terminal"; return 1; }
    sleep 0.1
  done
}
# Спрятать is the second row, 22 px rows from the frame's top.
tray_menu_click_hides() {
  local l t w h
  open_tray_menu || return 1
  read -r l t w h < <(menu_box) || return 1
  "$VPOINTER" 1024x768 move $((l + w / 2)) $((t + 35)) sleep 100 down left sleep 50 up left "${away[@]}" || return 1
  hidden_again 5
}
tray_menu_while_hidden() {
  open_tray_menu || return 1
  grim "$E2E_OUT/tray-menu-hidden.png"
  "$VPOINTER" 1024x768 key Down key Return "${away[@]}" || return 1
  form_shown_at $X1 $Y1 5
}

e2e_check "a right click on the icon in swaybar opens the menu; a click elsewhere closes it" \
  tray_menu_opens_and_closes
e2e_check "a left click on the icon opens the menu as well; Escape closes it" tray_menu_escape
e2e_check "a click on Спрятать in the icon's menu hides the form" tray_menu_click_hides
e2e_check "with the form hidden the icon's menu opens too; Down and Return choose Показать" \
  tray_menu_while_hidden
e2e_check "Exit ends the program with status 0 and the item leaves" \
  sni_exit_ends_and_leaves "$NAME" grab_tray "$empty"
e2e_finish
