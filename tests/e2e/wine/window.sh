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
e2e_expected_region "$region" || e2e_die "formdump --region failed"
xp wait-quiet "$win" 300 5000 || true
e2e_screenshot window
read -r x0 y0 w0 h0 < <(xp geometry "$win")
import -silent -window root -crop "${w0}x${h0}+${x0}+${y0}" +repage "$E2E_OUT/form-wine.png"

geometry_is() {
  local got
  got=$(xp geometry "$win")
  [[ $got == "$1" ]] || { echo "geometry: got '$got', want '$1'"; return 1; }
}

no_frame() {
  local f
  f=$(xp frame "$win")
  [[ $f == absent || $f == "0 0 0 0" ]] || { echo "_NET_FRAME_EXTENTS: $f"; return 1; }
}

shape_is_region() {
  local file=$E2E_OUT/shape.bounding
  xp shape "$win" bounding >"$file"
  if (($(wc -l <"$file") < 2)); then
    echo "the shape is a plain rectangle"
    return 1
  fi
  e2e_same_region "$region" "$file"
}

on_top() {
  xp state "$win" | e2e_in_list _NET_WM_STATE_ABOVE || { echo "no _NET_WM_STATE_ABOVE"; return 1; }
  e2e_on_top "$win"
}

form_not_in_task_list() {
  xp state "$win" | e2e_in_list _NET_WM_STATE_SKIP_TASKBAR || { echo "the form has a task-list entry"; return 1; }
}

# The native program, started where the Windows one was, must show the very same
# pixels. It runs last: both forms are named Form1.
same_pixels_as_native() {
  local native native_pid diff
  [[ -x $P1_BIN_DIR/Project1 ]] || { echo "no native $P1_BIN_DIR/Project1 to compare with"; return 1; }
  wineserver -k 2>/dev/null || true
  xp wait-gone "$win" 10000 || { echo "the Windows program did not go away"; return 1; }
  e2e_spawn native_pid native "$P1_BIN_DIR/Project1"
  native=$(xp wait-map Form1 15000) || { echo "the native program showed no form"; return 1; }
  xp wait-quiet "$native" 300 5000 >/dev/null || true
  [[ $(xp geometry "$native") == "$x0 $y0 $w0 $h0" ]] || { echo "the native form is at $(xp geometry "$native")"; return 1; }
  import -silent -window root -crop "${w0}x${h0}+${x0}+${y0}" +repage "$E2E_OUT/form-native.png"
  e2e_stop "$native_pid"
  diff=$(compare -metric AE "$E2E_OUT/form-wine.png" "$E2E_OUT/form-native.png" "$E2E_OUT/form-diff.png" 2>&1) || true
  [[ $diff == 0 ]] || { echo "$diff pixels differ (see $E2E_OUT/form-diff.png)"; return 1; }
}

pick_grab_point() {
  if e2e_region_has "$region" 120 150; then
    echo "120 150"
  else
    awk 'NF == 4 { a = ($3 - $1) * ($4 - $2); if (a > best) { best = a; x = int(($1 + $3) / 2); y = int(($2 + $4) / 2) } }
         END { if (best > 0) print x, y; else exit 1 }' "$region"
  fi
}

pick_outside_point() {
  local p
  for p in "2 2" "1 1" "400 2" "2 302" "400 302" "201 2" "201 302"; do
    # shellcheck disable=SC2086  # p is "x y"
    if ! e2e_region_has "$region" $p; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

left_drag_moves() {
  local x y sx sy
  read -r sx sy _ < <(xp geometry "$win")
  e2e_drag 1 $((sx + gx)) $((sy + gy)) 40 30 "$win"
  read -r x y < <(xp wait-pos "$win" $((sx + 40)) $((sy + 30)) 3000) || true
  [[ "$x $y" == "$((sx + 40)) $((sy + 30))" ]] || { echo "moved to $x $y from $sx $sy"; return 1; }
}

right_drag_stays() {
  local sx sy to
  read -r sx sy _ < <(xp geometry "$win")
  e2e_drag 3 $((sx + gx)) $((sy + gy)) 40 30
  if to=$(xp wait-moved "$win" "$sx" "$sy" 700); then
    echo "moved to $to from $sx $sy"
    return 1
  fi
}

click_reaches_window_beneath() {
  local sx sy w h pid fd word='' catcher='' result=''
  read -r sx sy w h < <(xp geometry "$win")
  e2e_spawn_pipe pid fd "$XPROBE" catch-click $((sx - 40)) $((sy - 40)) $((w + 80)) $((h + 80)) 5000 "$win"
  read -r -t 20 -u "$fd" word catcher || true
  if [[ $word == ready ]]; then
    e2e_click 1 $((sx + ox)) $((sy + oy))
    read -r -t 20 -u "$fd" result _ || true
  fi
  exec {fd}<&-
  e2e_stop "$pid"
  [[ $word == ready ]] || { echo "no window beneath could be placed"; return 1; }
  [[ $result == press ]] || { echo "the window beneath ($catcher) got no press"; return 1; }
}

read -r gx gy < <(pick_grab_point) || e2e_die "no grab point in the region"
read -r ox oy < <(pick_outside_point) || e2e_die "no point outside the region"

e2e_check "maps at 323,282 with a 402x304 client area" geometry_is "323 282 402 304"
e2e_check "has no frame" no_frame
e2e_check "its shape is the form's region" shape_is_region
# Until the form carries its always-on-top component there is nothing to check.
if "$P1_BIN_DIR/formdump" "$P1_FORM" | grep -q ': TTopMost$'; then
  e2e_check "stays above the other windows" on_top
else
  echo "skip stays above the other windows: the form has no TTopMost"
fi
e2e_check "the program is in the task list" wine_in_task_list
e2e_check "the form itself is not in the task list" form_not_in_task_list
e2e_check "a left drag on the picture moves it by the drag" left_drag_moves
e2e_check "a right drag does not move it" right_drag_stays
e2e_check "a click outside the outline reaches the window beneath" click_reaches_window_beneath
e2e_screenshot window-end
e2e_check "shows the same pixels as the native build" same_pixels_as_native
e2e_finish
