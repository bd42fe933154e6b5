#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The main form on a real desktop: where it appears, that it has no frame, that
# it is cut to its picture, that it is in the task list under the application's
# title, that a left drag on the picture moves it and a right drag doesn't, that
# clicks outside its outline reach the window beneath, that with no tray a right
# press on the picture opens the menu, and that moves follow the window
# manager's coming and going.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_start
e2e_start_program
win=$P1_WIN
region=$E2E_OUT/region.expected
e2e_form_drawn "$region"

in_task_list() {
  xp client-list | e2e_in_list "$win" || { echo "not in _NET_CLIENT_LIST"; return 1; }
  if xp state "$win" | e2e_in_list _NET_WM_STATE_SKIP_TASKBAR; then
    echo "has _NET_WM_STATE_SKIP_TASKBAR"
    return 1
  fi
}

# The form's caption is Form1; its window carries the application's title, as
# there is no application window to carry it.
title_is_the_applications() {
  local p got
  for p in _NET_WM_NAME WM_NAME; do
    got=$(xprop -id "$win" "$p")
    [[ $got == *' = "Project1"' ]] || { echo "$got"; return 1; }
  done
}

# shellcheck source-path=SCRIPTDIR source=form_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/form_checks.sh"

read_form_points
check_placement
e2e_check "bounding shape is the form's region" shape_is_region bounding
e2e_check "input shape is the form's region" shape_is_region input
e2e_check "is in the task list" in_task_list
e2e_check "the task list reads the application's title" title_is_the_applications
check_mouse
e2e_check "with no tray, a right press on the picture opens the menu" picture_menu_opens
e2e_screenshot window-end

# The window manager that goes and the one that comes next: a move is the
# program's own while none runs, and the manager's again once one does.
wm_runs_move() {
  local x0 y0 cursor rc=0
  read -r x0 y0 _ < <(xp geometry "$win")
  xdotool mousemove $((x0 + gx)) $((y0 + gy))
  cursor=$(xp cursor)
  xdotool mousedown 1
  xp wait-cursor-not "$cursor" 5000 >/dev/null || rc=1
  xdotool mouseup 1
  ((rc == 0)) || { echo "the window manager started no move"; return 1; }
}
e2e_stop "$E2E_WM_PID"
e2e_check "without a window manager, a left drag moves it" left_drag_moves
e2e_spawn E2E_WM_PID openbox openbox --sm-disable
xp wait-wm 15000 || e2e_die "the second openbox did not manage windows (see $E2E_OUT/openbox.log)"
e2e_check "a new window manager runs the move" wm_runs_move
e2e_finish
