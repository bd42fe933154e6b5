#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The icon on LXQt's panel 1.2 under Xvfb with openbox, inside a private session
# bus, as an unprivileged user: lxqt-panel with its status notifier (watcher and
# host of StatusNotifierItems) and its XEmbed tray. The item registers instead of
# docking, shows in the panel and animates; Hide, Show and Exit chosen in its
# menu work (the panel draws the dbusmenu menu itself: a right click on the icon
# opens it, a click on a label chooses); a left click on the icon has the panel
# call Activate, which opens our own menu at the icon; the item is kept over
# repeated starts (P1_E2E_STARTS more, 2) and the panel logs nothing about it.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
# shellcheck source-path=SCRIPTDIR source=desktops_lib.sh
source "$E2E_LIB_DIR/desktops_lib.sh"

sni_need dbus-run-session gdbus Xvfb openbox lxqt-panel xdotool xprop import convert compare od
DESK_PASS_ENV="P1_E2E_STARTS"
desk_as_user "$@"
sni_private_bus "$@"

desk_begin
desk_start_lxqt
grab_panel() { import -silent -window root -crop 1280x32+0+0 +repage "$1"; }

desk_panel_checks "lxqt-panel's status notifier" grab_panel "${P1_E2E_STARTS:-2}" no_xembed_icon

# ---- the panel's own menu, with the pointer -----------------------------------------
e2e_start_program
NAME=$(sni_name "$P1_PID")
sni_wait_registered "$NAME" yes 20 || e2e_die "the item did not register again"
end=$((SECONDS + 15))
until read -r ICON_X ICON_Y < <(desk_icon_point grab_panel "$E2E_TMP/empty.png" 0 0); do
  ((SECONDS < end)) || e2e_die "the icon did not show again"
  sleep 0.2
done

# Activate from the panel carries the pointer's place: our menu opens there, inside
# the screen, and Escape closes it.
left_click_opens_ours() {
  local x y w h
  e2e_tray_menu 1 || { echo "no menu after a left click on the icon"; return 1; }
  read -r x y w h < <(xp geometry "$MENU_WIN")
  e2e_screenshot activate-menu
  e2e_keys Escape
  xp wait-gone "$MENU_WIN" 3000 || { echo "Escape left the menu open"; return 1; }
  ((x <= ICON_X + 8 && x + w >= ICON_X - 8 && y <= ICON_Y + 24 && y + h >= ICON_Y - 8 && x >= 0 && x + w <= 1280)) ||
    { echo "the menu opened at $x,$y (${w}x$h), the pointer at $ICON_X,$ICON_Y"; return 1; }
}
click_exits() {
  desk_x11_menu_click 3 || return 1
  e2e_program_exits 20 || return 1
  sni_wait_registered "$NAME" no 10
}

e2e_check "a click on Спрятать in the panel's menu hides the form" desk_menu_click_hides
e2e_check "a click on Показать in the panel's menu shows it again" desk_menu_click_shows
e2e_check "a left click on the icon opens our menu at the icon; Escape closes it" left_click_opens_ours
e2e_check "a click on Выход in the panel's menu ends the program with status 0" click_exits
e2e_finish
