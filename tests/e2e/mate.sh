#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The icon on MATE's panel 1.27 under Xvfb with marco 1.26, inside a private
# session bus, as an unprivileged user: mate-panel with its notification area
# applet (watcher and host of StatusNotifierItems, and an XEmbed tray). The item
# registers instead of docking, shows in the notification area and animates;
# Hide, Show and Exit chosen in its menu work (the applet draws the dbusmenu menu
# itself: a right click on the icon opens it, a click on a label chooses); the
# item is kept over repeated starts (P1_E2E_STARTS more, 2) and the applet logs
# nothing about it.
# A left click on the icon has the applet call Activate with a point of its own,
# (0, the panel's height), far from the pointer: our menu should open at the
# pointer all the same. That check reports an expected failure until the program
# stops believing such a point (P1_E2E_STRICT=1 counts it).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
# shellcheck source-path=SCRIPTDIR source=desktops_lib.sh
source "$E2E_LIB_DIR/desktops_lib.sh"

sni_need dbus-run-session gdbus Xvfb marco mate-panel xdotool xprop import convert compare od
[[ -x /usr/lib/mate-panel/notification-area-applet ]] ||
  { echo "skipped: no notification-area-applet (scripts/deps e2e-desktops)"; exit 77; }
DESK_PASS_ENV="P1_E2E_STARTS P1_E2E_STRICT"
desk_as_user "$@"
sni_private_bus "$@"

desk_begin
desk_start_mate
grab_panel() { import -silent -window root -crop 1280x24+0+0 +repage "$1"; }

# ---- the applet's own menu, with the pointer ----------------------------------------
# First, as the panel draws the applet's handle only once the applet has changed
# size: the panel after the item has gone is the panel to compare with.
e2e_start_program
NAME=$(sni_name "$P1_PID")
sni_wait_registered "$NAME" yes 20 || e2e_die "the item did not register"
# The icon: in the middle of the applet's window, once that has room for it.
end=$((SECONDS + 15))
until read -r _ l t w h < <(xp tray-icons | while read -r win geometry; do
  xprop -id "$win" WM_CLASS | grep -q '"notification-area-applet"' && echo "$win $geometry"
done) && ((w >= 16 && l + w <= 1280)); do
  ((SECONDS < end)) || e2e_die "the notification area made no room for the icon"
  sleep 0.2
done
ICON_X=$((l + w / 2)) ICON_Y=$((t + h / 2))

# The menu opens at the pointer: beside it, as close as the panel lets it (a menu
# at the pointer on a top panel starts below that panel), not at the host's point.
left_click_opens_at_pointer() {
  local x y w h
  e2e_tray_menu 1 || { echo "no menu after a left click on the icon"; return 1; }
  read -r x y w h < <(xp geometry "$MENU_WIN")
  e2e_screenshot activate-menu
  e2e_keys Escape
  xp wait-gone "$MENU_WIN" 3000 || { echo "Escape left the menu open"; return 1; }
  ((ICON_X >= x - 8 && ICON_X <= x + w + 8 && ICON_Y >= y - 32 && ICON_Y <= y + h + 8)) && return 0
  echo "the menu opened at $x,$y (${w}x$h), the pointer at $ICON_X,$ICON_Y"
  return 1
}
click_exits() {
  desk_x11_menu_click 3 || return 1
  e2e_program_exits 20 || return 1
  sni_wait_registered "$NAME" no 10
}

e2e_check "a click on Спрятать in the applet's menu hides the form" desk_menu_click_hides
e2e_check "a click on Показать in the applet's menu shows it again" desk_menu_click_shows
e2e_check "a left click on the icon (Activate at 0,24) opens our menu at the pointer" left_click_opens_at_pointer
e2e_check "a click on Выход in the applet's menu ends the program with status 0" click_exits

# ---- the item through the bus -------------------------------------------------------
desk_panel_checks "mate-panel's notification area" grab_panel "${P1_E2E_STARTS:-2}" no_xembed_icon
e2e_finish
