#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The notification-area icon under a real tray: it docks and animates, both
# buttons open its menu and Escape closes it, the menu opens off the panel, the
# menu hides and shows the main form (one iconified or unmapped by others too)
# and ends the program, and the icon comes back when the tray restarts.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_start --tray
e2e_start_program
home=$(xp geometry "$P1_WIN")

icon_animates() { xp wait-change "$ICON_L" "$ICON_T" "$ICON_W" "$ICON_H" 1500; }

# A burst of motion arrives at once and the icon's handler takes the rest of it off
# the queue itself; the event loop must not then wait for events that are gone.
# A frame every 150 ms makes about 20 in 3 s; a stalled loop makes none.
animates_after_motion() {
  local frames
  xp motion "$ICON_ID" 8 || return 1
  frames=$(xp count-changes "$ICON_L" "$ICON_T" "$ICON_W" "$ICON_H" 3000) || return 1
  ((frames >= 5)) || { echo "$frames frames in 3 s after a burst of motion"; return 1; }
}

# menu_opens BUTTON NAME
menu_opens() {
  e2e_tray_menu "$1" || { echo "no menu after a press of button $1"; return 1; }
  e2e_screenshot "menu-$2"
  e2e_keys Escape
  xp wait-gone "$MENU_WIN" 3000 || { echo "Escape left the menu open"; return 1; }
}

# The icon sits in the panel along the bottom: its menu opens above the panel,
# inside the work area the window manager leaves (_NET_WORKAREA), not over it.
menu_stays_off_the_panel() {
  local x y w h wx wy ww wh
  read -r wx wy ww wh < <(xprop -root -notype _NET_WORKAREA | awk -F'[=,] *' '{ print $2, $3, $4, $5 }')
  ((wy + wh < ICON_T + ICON_H)) || { echo "the work area ($wx $wy $ww $wh) does not leave out the panel"; return 1; }
  e2e_tray_menu 3 || { echo "no menu after a right press"; return 1; }
  read -r x y w h < <(xp geometry "$MENU_WIN")
  e2e_keys Escape
  xp wait-gone "$MENU_WIN" 3000 || { echo "Escape left the menu open"; return 1; }
  if ((x < wx || y < wy || x + w > wx + ww || y + h > wy + wh)); then
    echo "the menu at $x $y ${w}x$h passes the work area $wx $wy ${ww}x$wh"
    return 1
  fi
}

hide_withdraws() {
  e2e_tray_choose Down Down Return || return 1
  xp wait-client "$P1_WIN" unlisted 3000
}

show_maps_on_top() {
  local win got
  e2e_tray_choose Down Return || return 1
  win=$(xp wait-map "$P1_TITLE" 3000 "$P1_PID") || { echo "the form did not come back"; return 1; }
  xp client-list | e2e_in_list "$win" || { echo "the form is not in the client list"; return 1; }
  got=$(xp geometry "$win")
  [[ $got == "$home" ]] || { echo "came back at $got, was at $home"; return 1; }
  e2e_on_top "$win"
}

# What the form shows is what counts: iconified by the window manager, or unmapped
# by another client, it is not shown, and Show from the menu maps it again where
# it was, painted as before.
map_state() { xwininfo -id "$1" | awk '/Map State:/ { print $3 }'; }
wait_map_state() {
  local end=$((SECONDS + 5))
  until [[ $(map_state "$1") == "$2" ]]; do
    ((SECONDS < end)) || { echo "the form is $(map_state "$1"), not $2"; return 1; }
    sleep 0.1
  done
}
# show_brings_back HOW: HOW is xdotool's windowminimize or windowunmap.
show_brings_back() {
  local win x y w h before=$E2E_TMP/before.png after=$E2E_TMP/after.png
  win=$(xp wait-map "$P1_TITLE" 3000 "$P1_PID") || { echo "the form does not show to begin with"; return 1; }
  read -r x y w h < <(xp geometry "$win")
  import -silent -window root -crop "${w}x$h+$x+$y" +repage "$before"
  xdotool "$1" "$win"
  wait_map_state "$win" IsUnMapped || return 1
  e2e_tray_choose Down Return || return 1
  wait_map_state "$win" IsViewable || return 1
  [[ $(xp geometry "$win") == "$home" ]] || { echo "came back at $(xp geometry "$win"), was at $home"; return 1; }
  xp wait-quiet "$win" 300 3000 >/dev/null || true
  import -silent -window root -crop "${w}x$h+$x+$y" +repage "$after"
  e2e_same_pixels "$before" "$after" || { cp "$after" "$E2E_OUT/shown-again.png"; echo "painted otherwise (see $E2E_OUT/shown-again.png)"; return 1; }
}

tray_restart_redocks() {
  e2e_stop_tray
  e2e_start_tray
  e2e_tray_icon || { echo "no icon after the tray restarted"; return 1; }
}

# A panel that goes away without giving the icon window back destroys it; the
# program docks a fresh one with the next panel and keeps no server resource of
# the old one (its GC).
destroyed_icon_leaves_nothing() {
  local before after
  before=$(xp resources "$P1_WIN") || return 1
  xp destroy "$ICON_ID"
  xp wait-tray-icons 0 3000 >/dev/null || { echo "the icon stayed"; return 1; }
  e2e_stop_tray
  e2e_start_tray
  e2e_tray_icon || { echo "no icon after the tray restarted"; return 1; }
  after=$(xp resources "$P1_WIN") || return 1
  [[ $after == "$before" ]] || { echo "resources were: ${before//$'\n'/, }; are: ${after//$'\n'/, }"; return 1; }
}

exit_ends_program() {
  e2e_tray_choose Up Return || return 1
  e2e_program_exits 5 || return 1
  xp wait-tray-icons 0 3000 >/dev/null || { echo "the icon stayed"; return 1; }
}

e2e_check "the icon docks at about 16x16" e2e_icon_docks
e2e_check "the icon animates" icon_animates
e2e_check "the icon keeps animating after a burst of motion over it" animates_after_motion
e2e_check "a left press opens the menu and Escape closes it" menu_opens 1 left
e2e_check "a right press opens the menu and Escape closes it" menu_opens 3 right
e2e_check "the menu opens inside the work area, off the panel" menu_stays_off_the_panel
e2e_check "hiding withdraws the form" hide_withdraws
e2e_check "showing maps it where it was, on top" show_maps_on_top
e2e_check "iconified by the window manager, Show brings it back" show_brings_back windowminimize
e2e_check "unmapped by another client, Show brings it back" show_brings_back windowunmap
e2e_check "the icon docks again when the tray restarts" tray_restart_redocks
e2e_check "an icon window the panel destroyed leaves no resource behind" destroyed_icon_leaves_nothing
e2e_check "exit ends the program with status 0 and removes the icon" exit_ends_program
e2e_finish
