#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The round buttons and staying on top: an ordinary window never covers the
# form, also after it was hidden and shown from the tray; pressing on a button
# (on its face or in its square) never drags the form; a button's face shows the
# press while the left button is held and returns when it is released.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_start --tray
e2e_start_program
xp wait-quiet "$P1_WIN" 300 5000 || true
read -r X0 Y0 _ < <(xp geometry "$P1_WIN")
COVER=
COVER_PID=

# A button's square is at client 64,200, 17x17; its face is the circle in it.
# Sets X Y to the screen point of client 64+$1, 200+$2, wherever the form is now.
button_point() {
  local x0 y0
  read -r x0 y0 _ < <(xp geometry "$P1_WIN")
  X=$((x0 + 64 + $1))
  Y=$((y0 + 200 + $2))
}

# An ordinary window over the form's area, raised and activated, must stay below.
cover_stays_below() {
  local fd
  if [[ -z $COVER ]]; then
    e2e_spawn_pipe COVER_PID fd "$XPROBE" window $((X0 + 40)) $((Y0 + 40)) 320 220 cover
    read -r -t 15 -u "$fd" COVER || true
    exec {fd}<&-
    [[ -n $COVER ]] || { echo "no cover window"; return 1; }
  fi
  xdotool windowactivate "$COVER" 2>/dev/null || true
  xdotool windowraise "$COVER"
  if xp wait-above "$COVER" "$P1_WIN" 700; then
    echo "the cover window went above the form"
    return 1
  fi
}

hide_and_show_stays_above() {
  e2e_tray_icon || { echo "no tray icon"; return 1; }
  e2e_tray_choose Down Down Return || return 1
  xp wait-client "$P1_WIN" unlisted 3000 || { echo "the form was not hidden"; return 1; }
  e2e_tray_choose Down Return || return 1
  P1_WIN=$(xp wait-map "$P1_TITLE" 3000 "$P1_PID") || { echo "the form did not come back"; return 1; }
  xp wait-above "$P1_WIN" "$COVER" 2000 || { echo "the form came back below the cover"; return 1; }
  cover_stays_below
}

remove_cover() {
  e2e_stop "$COVER_PID"
  COVER=''
  COVER_PID=''
}

# press_does_not_drag DX DY: a left drag from client 64+DX, 200+DY.
press_does_not_drag() {
  local x0 y0 to X Y
  button_point "$1" "$2"
  read -r x0 y0 _ < <(xp geometry "$P1_WIN")
  e2e_drag 1 "$X" "$Y" 40 30
  if to=$(xp wait-moved "$P1_WIN" "$x0" "$y0" 700); then
    echo "moved to $to from $x0 $y0"
    return 1
  fi
}

face_shows_press() {
  local before during after X Y
  button_point 8 8
  xdotool mousemove "$X" "$Y"
  xp wait-quiet "$P1_WIN" 200 2000 || true  # a hover look settles first
  before=$(xp pixel "$X" "$Y")
  xdotool mousedown 1
  # shellcheck disable=SC2086  # "r g b"
  if ! during=$(xp wait-pixel-not "$X" "$Y" $before 2000); then
    xdotool mouseup 1
    echo "the face stayed $before while held"
    return 1
  fi
  e2e_screenshot button-held
  xdotool mouseup 1
  # shellcheck disable=SC2086
  after=$(xp wait-pixel "$X" "$Y" $before 2000) || {
    echo "the face is $after after the release, $during while held, $before before"
    return 1
  }
}

e2e_check "an ordinary window over the form stays below it" cover_stays_below
e2e_check "after hiding and showing, the form is still above" hide_and_show_stays_above
remove_cover
e2e_check "pressing in a button's square outside its face does not drag" press_does_not_drag 1 1
e2e_check "pressing on a button's face does not drag" press_does_not_drag 8 8
e2e_check "a button's face shows the press and returns on release" face_shows_press
e2e_finish
