#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The native Wayland back end on two outputs that change: sway 1.7 with two
# outputs of its Wayland back end (WL-1 on the right, WL-2 on the left, both
# 1024 x 768), nested in a headless sway, with swaybar's tray on each, inside a
# private session bus. The focus is on WL-1; the form goes where its position says,
# 323,282 on WL-2. The icon's menu, opened from the icon near WL-2's right edge,
# stays on WL-2. A drag onto WL-1 puts it there, and one back on WL-2. When WL-2 goes (its window in the outer sway is closed) the form
# comes back within a second on WL-1, kept inside it (1024,282); Hide, Show and
# Exit from the tray's menu still work there, Exit with status 0. With no output
# left it waits, and a new output brings it back, kept inside that one. Through it
# all, the back end's monitors (tests/e2e/monitors.cpp) are sway's outputs.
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

sni_need dbus-run-session gdbus sway swaymsg grim jq Xvfb import convert compare
VPOINTER=$P1_BIN_DIR/vpointer
[[ -x $VPOINTER ]] || { echo "skipped: no $VPOINTER (the build found no libwayland-dev)"; exit 77; }
e2e_as_user "$@"
sni_private_bus "$@"

e2e_begin "$P1_PROGRAM"
export XDG_RUNTIME_DIR=$E2E_TMP HOME=$E2E_TMP
W=$WL_W H=$WL_H X0=323 Y0=282
LAYOUT=2048x768  # the two outputs side by side, for the virtual pointer

# ---- the reference: what the X11 back end shows --------------------------------
wl_reference
e2e_stop "$E2E_XVFB_PID"
unset DISPLAY

# ---- the desktop: a sway with two outputs inside a headless one ----------------
# The outer windows float, so that one going leaves the other's size alone.
cat >"$E2E_TMP/outer.conf" <<'CONF'
output * resolution 2048x1024 position 0 0 bg #000000 solid_color
xwayland disable
default_border none
for_window [app_id="wlroots"] floating enable
CONF
wl_sway_conf "$E2E_TMP/inner.conf" \
  "output WL-1 mode 1024x768 position 1024 0 bg #336699 solid_color" \
  "output WL-2 mode 1024x768 position 0 0 bg #336699 solid_color"
e2e_start_sway "$E2E_TMP/outer.conf" || e2e_die "no outer sway"
OUTER_SOCK=$SWAYSOCK OUTER_DISPLAY=$WAYLAND_DISPLAY
e2e_spawn INNER_PID sway-inner env WAYLAND_DISPLAY="$OUTER_DISPLAY" WLR_BACKENDS=wayland WLR_WL_OUTPUTS=2 \
  WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$E2E_TMP/inner.conf"
export SWAYSOCK=$XDG_RUNTIME_DIR/sway-ipc.$UID.$INNER_PID.sock
end=$((SECONDS + 30))
outputs() { swaymsg -t get_outputs 2>/dev/null | jq -c '[.[] | select(.active) | [.name, .rect.x, .rect.y, .rect.width, .rect.height]] | sort'; }
until [[ $(outputs) == '[["WL-1",1024,0,1024,768],["WL-2",0,0,1024,768]]' ]]; do
  ((SECONDS < end)) || e2e_die "the inner sway's outputs are not as configured: $(outputs) (see $E2E_OUT/sway-inner.log)"
  sleep 0.2
done
for s in "$XDG_RUNTIME_DIR"/wayland-[0-9]; do
  [[ $(basename "$s") == "$OUTER_DISPLAY" ]] || export WAYLAND_DISPLAY=${s##*/}
done
[[ $WAYLAND_DISPLAY != "$OUTER_DISPLAY" ]] || e2e_die "no socket of the inner sway"
sni_wait_bus_name org.kde.StatusNotifierWatcher 30 || e2e_die "swaybar took no watcher name (see $E2E_OUT/sway-inner.log)"

e2e_spawn MONITORS_PID monitors "$P1_BIN_DIR/monitors" wayland
# last_monitors: the last whole list the monitors client printed, its lines sorted
# and joined by commas ("none" for a list of none).
last_monitors() {
  awk '/^--$/ { last = cur; cur = ""; seen = 1; next } { cur = cur $0 "\n" }
       END { if (seen) printf "%s", last == "" ? "none\n" : last }' "$E2E_OUT/monitors.log" | sort | paste -sd, -
}
# monitors_are LIST: until the last list is LIST (3 s at most).
monitors_are() {
  local end=$((SECONDS + 3))
  until [[ $(last_monitors) == "$1" ]]; do
    ((SECONDS < end)) || { echo "the back end's monitors are '$(last_monitors)', not '$1'"; return 1; }
    sleep 0.1
  done
}

e2e_spawn HOLDER_PID vpointer-holder "$VPOINTER" $LAYOUT keyboard sleep 3600000
until swaymsg -t get_inputs | jq -e 'any(.[]; .type == "pointer") and any(.[]; .type == "keyboard")' >/dev/null; do
  ((SECONDS < end)) || e2e_die "the virtual devices did not appear (see $E2E_OUT/vpointer-holder.log)"
  sleep 0.2
done
away=(move 2040 760)  # the cursor waits in WL-1's bottom-right corner
"$VPOINTER" $LAYOUT "${away[@]}" || e2e_die "vpointer could not move the pointer"
swaymsg focus output WL-1 >/dev/null || e2e_die "sway could not focus WL-1"

grab() { grim -g "$1,$2 $3x$4" "$5"; }
TRAY=(824 0 200 24)  # WL-2's tray, at its right edge
empty=$E2E_TMP/empty.png
wl_settled grab "${TRAY[@]}" "$empty" 10 || e2e_die "WL-2's bar did not settle"

e2e_spawn P1_PID program "$P1_PROGRAM"
NAME=$(sni_name "$P1_PID")

focused_output() { swaymsg -t get_outputs | jq -r '.[] | select(.focused) | .name'; }
shows_at_its_place_on_wl2() {
  [[ $(focused_output) == WL-1 ]] || { echo "the focus is on $(focused_output), not WL-1"; return 1; }
  wl_form_shown grab $X0 $Y0 20 || return 1
  grim "$E2E_OUT/two-outputs.png"
}

# icon_point: the middle of what differs in WL-2's tray from the empty one.
icon_point() {
  local box w h x y
  grab "${TRAY[@]}" "$E2E_TMP/tray.png"
  box=$(convert "$empty" "$E2E_TMP/tray.png" -alpha off -compose difference -composite -threshold 0 -format '%@' info:)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || { echo "no icon in WL-2's tray ($box)"; return 1; }
  read -r w h x y <<<"${BASH_REMATCH[*]:1}"
  echo $((TRAY[0] + x + w / 2)) $((y + h / 2))
}
# menu_box: the open menu's left, top, right and bottom in the layout (its frame,
# #979797, anywhere on the two outputs' upper half), or failure when none shows.
menu_box() {
  local box
  box=$(grim -g "0,0 2048x384" - | convert - -alpha off -fill black +opaque '#979797' -format '%@' info:)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && ((BASH_REMATCH[1] >= 50)) || return 1
  echo "${BASH_REMATCH[3]}" "${BASH_REMATCH[4]}" $((BASH_REMATCH[3] + BASH_REMATCH[1])) $((BASH_REMATCH[4] + BASH_REMATCH[2]))
}
menu_at_the_edge_stays_on_wl2() {
  local ix iy l t r b end=$((SECONDS + 5))
  sni_wait_registered "$NAME" yes 15 || return 1
  read -r ix iy < <(icon_point) || return 1
  "$VPOINTER" $LAYOUT move "$ix" "$iy" sleep 50 down right sleep 50 up right "${away[@]}" || return 1
  until read -r l t r b < <(menu_box); do
    ((SECONDS < end)) || { grim "$E2E_OUT/no-menu.png"; echo "no menu (see $E2E_OUT/no-menu.png)"; return 1; }
    sleep 0.2
  done
  grim "$E2E_OUT/menu-at-edge.png"
  "$VPOINTER" $LAYOUT key Escape || return 1
  ((r <= 1024 && l >= 0 && l <= ix)) || { echo "the menu is at $l..$r, not on WL-2 left of the icon at $ix"; return 1; }
}

# drag_by X Y DX: a left drag on the picture of the form at X Y, by DX across.
region=$WL_REGION
read -r gx gy < <(pick_grab_point) || e2e_die "no grab point"
drag_by() {
  local x=$(($1 + gx)) y=$(($2 + gy)) steps=() i
  for ((i = 1; i <= 10; i++)); do steps+=(move $((x + $3 * i / 10)) "$y" sleep 30); done
  "$VPOINTER" $LAYOUT move "$x" "$y" sleep 50 down left sleep 50 "${steps[@]}" sleep 100 up left "${away[@]}"
}
# Past the edge the surface still is WL-2's, which shows none of it there: at the
# release it goes onto the output that holds it.
drag_onto_wl1_and_back() {
  drag_by $X0 $Y0 750 || return 1
  wl_form_shown grab $((X0 + 750)) $Y0 5 || return 1
  grim "$E2E_OUT/dragged-onto-wl1.png"
  drag_by $((X0 + 750)) $Y0 -750 || return 1
  wl_form_shown grab $X0 $Y0 5
}

gone_at=0
close_wl2() {
  swaymsg -s "$OUTER_SOCK" '[title="wlroots - WL-2"] kill' >/dev/null || return 1
  local end=$((SECONDS + 10))
  until [[ $(outputs) == '[["WL-1",1024,0,1024,768]]' ]]; do
    ((SECONDS < end)) || { echo "WL-2 is still there: $(outputs)"; return 1; }
    sleep 0.05
  done
  gone_at=$(date +%s%N)
}
X1=1024 Y1=$Y0  # the place kept inside WL-1
# Timed by the start of the first grab that shows it (a grab and its comparison
# take a few hundred milliseconds on the nested sway).
comes_back_on_wl1() {
  local shot=$E2E_TMP/back.png got=$E2E_TMP/back-in.png at ms end=$((SECONDS + 5))
  while :; do
    at=$(date +%s%N)
    grab $X1 $Y1 "$W" "$H" "$shot" && e2e_masked "$shot" "$WL_INSIDE" "$got" && e2e_same_pixels "$got" "$WL_REFERENCE" && break
    ((SECONDS < end)) || { cp "$shot" "$E2E_OUT/not-back.png"; echo "not on WL-1 at $X1,$Y1 (see $E2E_OUT/not-back.png)"; return 1; }
  done
  ms=$(((at - gone_at) / 1000000))
  grim "$E2E_OUT/one-output.png"
  echo "  (on WL-1 at most $ms ms after WL-2 left the outputs)"
  ((ms <= 1000)) || { echo "that is more than a second"; return 1; }
}

hide_and_show() {
  sni_choose "$NAME" Спрятать || return 1
  wl_form_gone grab $X1 $Y1 10 || return 1
  sni_choose "$NAME" Показать || return 1
  wl_form_shown grab $X1 $Y1 10
}

e2e_check "the back end's monitors are the two outputs" \
  monitors_are "WL-1 1024 0 1024 768 1,WL-2 0 0 1024 768 1"
e2e_check "with the focus on WL-1, the form shows at 323,282, on WL-2" shows_at_its_place_on_wl2
e2e_check "the icon's menu from near WL-2's right edge opens on WL-2, left of the icon" menu_at_the_edge_stays_on_wl2
e2e_check "a drag onto WL-1 puts the form there, and a drag back on WL-2" drag_onto_wl1_and_back
e2e_check "WL-2 goes when its outer window is closed" close_wl2
e2e_check "the form comes back on WL-1 within a second, at 1024,282" comes_back_on_wl1
e2e_check "the back end reports the change: WL-1 alone" monitors_are "WL-1 1024 0 1024 768 1"
e2e_check "Hide and Show from the tray's menu take it away and bring it back there" hide_and_show

# With no output left the form waits; a new output brings it back, kept inside it.
no_output_then_a_new_one() {
  swaymsg -s "$OUTER_SOCK" '[title="wlroots - WL-1"] kill' >/dev/null || return 1
  local end=$((SECONDS + 10)) name x y r b
  until [[ $(outputs) == '[]' ]]; do
    ((SECONDS < end)) || { echo "WL-1 is still there: $(outputs)"; return 1; }
    sleep 0.05
  done
  monitors_are none || return 1
  sleep 0.5
  swaymsg create_output >/dev/null || return 1
  until read -r name x y r b < <(swaymsg -t get_outputs |
    jq -r '.[] | select(.active) | .name as $n | .rect | "\($n) \(.x) \(.y) \(.x + .width) \(.y + .height)"'); do
    ((SECONDS < end)) || { echo "no new output"; return 1; }
    sleep 0.05
  done
  monitors_are "$name $x $y $((r - x)) $((b - y)) 1" || return 1
  x=$((X1 + W > r ? r - W : X1)) y=$((Y1 + H > b ? b - H : Y1))
  wl_form_shown grab $((x > 0 ? x : 0)) $((y > 0 ? y : 0)) 5 || return 1
  grim "$E2E_OUT/new-output.png"
}
e2e_check "with no output left it waits; a new output brings it back, kept inside it" no_output_then_a_new_one
exit_ends() {
  sni_choose "$NAME" Выход || return 1
  e2e_program_exits 20 || return 1
  sni_wait_registered "$NAME" no 10
}
e2e_check "Exit ends the program with status 0 and the item leaves" exit_ends
e2e_finish
