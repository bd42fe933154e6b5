#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The main form on a real desktop: where it appears, that it has no frame, that
# it is cut to its picture, that it is in the task list, that a left drag on the
# picture moves it and a right drag doesn't, and that clicks outside its outline
# reach the window beneath, and that with no tray a right press on the picture
# opens the menu.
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

# shellcheck source-path=SCRIPTDIR source=form_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/form_checks.sh"

read_form_points
check_placement
e2e_check "bounding shape is the form's region" shape_is_region bounding
e2e_check "input shape is the form's region" shape_is_region input
e2e_check "is in the task list" in_task_list
check_mouse
e2e_check "with no tray, a right press on the picture opens the menu" picture_menu_opens
e2e_screenshot window-end
e2e_finish
