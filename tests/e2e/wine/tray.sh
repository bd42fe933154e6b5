#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# Project1.exe's notification-area icon under Wine and a real tray: it docks and
# animates, both buttons open its menu and a click elsewhere closes it, Hide takes
# the form and the task-list entry away, Show brings both back where they were and
# on top, so does a second start (which ends at once), and Exit ends the program
# with status 0 and takes the icon along.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$here/../lib.sh"
# shellcheck source-path=SCRIPTDIR source=wine.sh
source "$here/wine.sh"

wine_start --tray
wine_start_program
home=$(xp geometry "$P1_WIN")

icon_animates() {
  xp wait-change "$ICON_L" "$ICON_T" "$ICON_W" "$ICON_H" 1500 >/dev/null || { echo "the icon did not change"; return 1; }
  xp wait-change "$ICON_L" "$ICON_T" "$ICON_W" "$ICON_H" 1500 >/dev/null || { echo "the icon changed only once"; return 1; }
}

# menu_opens BUTTON NAME: the menu opens, and a click on the desktop closes it.
menu_opens() {
  e2e_tray_menu "$1" || { echo "no menu after a press of button $1"; return 1; }
  e2e_screenshot "menu-$2"
  e2e_click 1 40 40
  xp wait-gone "$MENU_WIN" 3000 || { echo "a click elsewhere left the menu open"; return 1; }
}

hide_withdraws() {
  wine_menu_choose 1 1 || return 1
  xp wait-gone "$P1_WIN" 3000 || { echo "the form is still shown"; return 1; }
  if wine_app_window >/dev/null; then
    echo "the application window is still in the task list"
    return 1
  fi
}

show_maps_on_top() {
  local win got
  wine_menu_choose 3 0 || return 1
  win=$(xp wait-map Form1 3000) || { echo "the form did not come back"; return 1; }
  P1_WIN=$win
  got=$(xp geometry "$win")
  [[ $got == "$home" ]] || { echo "came back at $got, was at $home"; return 1; }
  xp state "$win" | e2e_in_list _NET_WM_STATE_ABOVE || { echo "no longer above the others"; return 1; }
  e2e_on_top "$win" || return 1
  wine_in_task_list
}

# A start while it runs ends at once and brings the hidden form back.
second_start_shows() {
  local pid rc=0
  wine_menu_choose 1 1 || return 1
  xp wait-gone "$P1_WIN" 3000 || { echo "the form is still shown"; return 1; }
  e2e_spawn pid again wine "$P1_EXE"
  e2e_wait_pid "$pid" 30 || rc=$?
  ((rc == 0)) || { echo "the second start ended with status $rc (124: still running)"; return 1; }
  P1_WIN=$(xp wait-map Form1 5000) || { echo "the form did not come back"; return 1; }
  wine_in_task_list
}

exit_ends_program() {
  wine_menu_choose 1 3 || return 1
  e2e_program_exits 10 || return 1
  xp wait-tray-icons 0 3000 >/dev/null || { echo "the icon stayed"; return 1; }
}

e2e_check "the icon docks at about 16x16" e2e_icon_docks
e2e_check "the icon animates" icon_animates
e2e_check "a left press opens the menu and a click elsewhere closes it" menu_opens 1 left
e2e_check "a right press opens the menu and a click elsewhere closes it" menu_opens 3 right
e2e_check "Hide takes the form and its task-list entry away" hide_withdraws
e2e_check "Show brings them back where they were, on top" show_maps_on_top
e2e_check "a second start brings the hidden form back and ends with status 0" second_start_shows
e2e_check "Exit ends the program with status 0 and removes the icon" exit_ends_program
e2e_finish
