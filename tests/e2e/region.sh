#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The window region at its edges, on a real desktop: a region-data block of no
# rectangles is an empty region, which leaves nothing of the window to see or to
# click, while a block of size 0 (no region), or a region taken off again,
# leaves the plain rectangle.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_start
P1_PROGRAM=$P1_BIN_DIR/maskform
[[ -x $P1_PROGRAM ]] || e2e_die "no $P1_PROGRAM: build the project first"

# The form's client point 100 75 (its middle) is the one clicked.
ox=100 oy=75

# shape_is KIND WANT: WANT is "empty" or "plain" (one rect over the whole window).
shape_is() {
  local rects w h
  rects=$(xp shape "$win" "$1") || return 1
  read -r _ _ w h < <(xp geometry "$win")
  case $2 in
    empty) [[ -z $rects ]] || { echo "$1 shape: $(wc -l <<<"$rects") rects"; return 1; } ;;
    plain) [[ $rects == "0 0 $w $h" ]] || { echo "$1 shape: ${rects//$'\n'/, }"; return 1; } ;;
  esac
}

# shellcheck source=form_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/form_checks.sh"

click_is_taken() {
  local out
  if out=$(click_reaches_window_beneath); then
    echo "the click went through the window"
    return 1
  fi
  [[ $out == *"got no press"* ]] || { echo "$out"; return 1; }
}

for kind in empty none removed; do
  e2e_spawn P1_PID "maskform-$kind" "$P1_PROGRAM" "$kind"
  win=$(xp wait-map MaskForm 15000) || e2e_die "the form did not appear (see $E2E_OUT/maskform-$kind.log)"
  if [[ $kind == empty ]]; then
    e2e_check "$kind: nothing of the window shows" shape_is bounding empty
    e2e_check "$kind: no click lands on it" shape_is input empty
    e2e_check "$kind: a click on it reaches the window beneath" click_reaches_window_beneath
  else
    e2e_check "$kind: the window is the plain rectangle" shape_is bounding plain
    e2e_check "$kind: clicks land on all of it" shape_is input plain
    e2e_check "$kind: a click on it is its own" click_is_taken
  fi
  e2e_stop_program
done
e2e_finish
