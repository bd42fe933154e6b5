#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The icon on Budgie's panel 10.7 under Xvfb with openbox, inside a private
# session bus and with a private system bus, as an unprivileged user:
# budgie-panel with its System Tray applet, an XEmbed tray (Budgie 10.7 hosts no
# StatusNotifierItems, and nothing on the bus is a watcher). The icon docks in
# the panel and animates; a right or a left press on it opens our menu, below
# the panel; Hide, Show and Exit chosen there work, Exit with status 0, and the
# icon leaves the tray.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
# shellcheck source-path=SCRIPTDIR source=desktops_lib.sh
source "$E2E_LIB_DIR/desktops_lib.sh"

sni_need dbus-run-session dbus-daemon gdbus Xvfb openbox budgie-panel xdotool import
desk_as_user "$@"
sni_private_bus "$@"

desk_begin
desk_start_budgie
e2e_start_program

no_watcher() {
  if sni_wait_bus_name org.kde.StatusNotifierWatcher 0; then
    echo "a watcher is on the bus"
    return 1
  fi
}
docks_in_the_panel() {
  e2e_icon_docks || return 1
  ((ICON_T >= 0 && ICON_T + ICON_H <= 32)) || { echo "the icon is at $ICON_L,$ICON_T, not in the panel"; return 1; }
  import -silent -window root -crop 1280x32+0+0 +repage "$E2E_OUT/panel.png"
}
icon_animates() { xp wait-change "$ICON_L" "$ICON_T" "$ICON_W" "$ICON_H" 1500; }
# menu_below_panel BUTTON: the press opens our menu, wholly below the panel; Escape closes it.
menu_below_panel() {
  local x y w h
  e2e_tray_menu "$1" || { echo "no menu after a press of button $1"; return 1; }
  read -r x y w h < <(xp geometry "$MENU_WIN")
  e2e_screenshot "menu-$1"
  e2e_keys Escape
  xp wait-gone "$MENU_WIN" 3000 || { echo "Escape left the menu open"; return 1; }
  ((y >= 32 && x >= 0 && x + w <= 1280)) || { echo "the menu opened at $x,$y (${w}x$h)"; return 1; }
}
hide_unmaps() {
  e2e_tray_choose Down Down Return || return 1
  xp wait-gone "$P1_WIN" 5000 || { echo "the form is still mapped"; return 1; }
}
show_maps() {
  e2e_tray_choose Down Return || return 1
  P1_WIN=$(xp wait-map "$P1_TITLE" 5000 "$P1_PID") || { echo "the form did not come back"; return 1; }
}
exit_ends() {
  e2e_tray_choose Up Return || return 1
  e2e_program_exits 10 || return 1
  xp wait-tray-icons 0 3000 >/dev/null || { echo "the icon stayed"; return 1; }
}

e2e_check "no StatusNotifierWatcher on the bus: the panel hosts XEmbed icons only" no_watcher
e2e_check "the icon docks in the panel's tray" docks_in_the_panel
e2e_check "the icon animates" icon_animates
e2e_check "a right press opens our menu below the panel; Escape closes it" menu_below_panel 3
e2e_check "a left press opens it as well" menu_below_panel 1
e2e_check "Hide from the menu unmaps the form" hide_unmaps
e2e_check "Show from the menu maps it again" show_maps
e2e_screenshot desktop
e2e_check "Exit from the menu ends the program with status 0 and the icon leaves" exit_ends
e2e_finish
