#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# Project1.exe under Wine: where its form appears, that it has no frame, is cut to
# its picture and stays on top, that the program's task-list entry is the
# application window and not the form, that it shows the same pixels as the
# native build, that a left drag on the picture moves it and a right drag doesn't,
# and that clicks outside its outline reach the window beneath.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$here/../lib.sh"
# shellcheck source-path=SCRIPTDIR source=wine.sh
source "$here/wine.sh"

wine_start
wine_start_program
win=$P1_WIN
region=$E2E_OUT/region.expected
e2e_form_drawn "$region"
read -r x0 y0 w0 h0 < <(xp geometry "$win")
import -silent -window root -crop "${w0}x${h0}+${x0}+${y0}" +repage "$E2E_OUT/form-wine.png"

on_top() {
  xp state "$win" | e2e_in_list _NET_WM_STATE_ABOVE || { echo "no _NET_WM_STATE_ABOVE"; return 1; }
  e2e_on_top "$win"
}

form_not_in_task_list() {
  xp state "$win" | e2e_in_list _NET_WM_STATE_SKIP_TASKBAR || { echo "the form has a task-list entry"; return 1; }
}

# The native program, started where the Windows one was, must show the very same
# pixels. It runs last: the Windows program is stopped for it.
same_pixels_as_native() {
  local native native_pid diff
  [[ -x $P1_BIN_DIR/Project1 ]] || { echo "no native $P1_BIN_DIR/Project1 to compare with"; return 1; }
  wineserver -k 2>/dev/null || true
  xp wait-gone "$win" 10000 || { echo "the Windows program did not go away"; return 1; }
  # Its state and instance folders are the test's own: not a place the user's
  # native program was dragged to.
  mkdir -m 700 "$E2E_TMP/run"
  XDG_STATE_HOME=$E2E_TMP/state XDG_RUNTIME_DIR=$E2E_TMP/run e2e_spawn native_pid native "$P1_BIN_DIR/Project1"
  native=$(xp wait-map "$P1_TITLE" 15000 "$native_pid") || { echo "the native program showed no form"; return 1; }
  xp wait-quiet "$native" 300 5000 >/dev/null || true
  [[ $(xp geometry "$native") == "$x0 $y0 $w0 $h0" ]] || { echo "the native form is at $(xp geometry "$native")"; return 1; }
  import -silent -window root -crop "${w0}x${h0}+${x0}+${y0}" +repage "$E2E_OUT/form-native.png"
  e2e_stop "$native_pid"
  diff=$(compare -metric AE "$E2E_OUT/form-wine.png" "$E2E_OUT/form-native.png" "$E2E_OUT/form-diff.png" 2>&1) || true
  [[ $diff == 0 ]] || { echo "$diff pixels differ (see $E2E_OUT/form-diff.png)"; return 1; }
}

# shellcheck source-path=SCRIPTDIR source=../form_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../form_checks.sh"

read_form_points
check_placement
e2e_check "its shape is the form's region" shape_is_region bounding
# Until the form carries its always-on-top component there is nothing to check.
if "$P1_BIN_DIR/formdump" "$P1_FORM" | grep -q ': TTopMost$'; then
  e2e_check "stays above the other windows" on_top
else
  echo "skip stays above the other windows: the form has no TTopMost"
fi
e2e_check "the program is in the task list" wine_in_task_list
e2e_check "the form itself is not in the task list" form_not_in_task_list
check_mouse
e2e_screenshot window-end
e2e_check "shows the same pixels as the native build" same_pixels_as_native
e2e_finish
