#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The window region at its edges, on a real desktop: a region-data block of no
# rectangles is an empty region, which leaves nothing of the window to see or to
# click, while a block of size 0 (no region), or a region taken off again,
# leaves the plain rectangle.
# With P1_EXE set (the Wine tests) it runs the Windows build of the form, MASKFORM_EXE.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"

if [[ -n ${P1_EXE:-} ]]; then
  # shellcheck source-path=SCRIPTDIR source=wine/wine.sh
  source "$here/wine/wine.sh"
  [[ -f ${MASKFORM_EXE:-} ]] || e2e_die "no maskform.exe: build the mingw preset first"
  wine_start
  maskform=(wine "$MASKFORM_EXE")
  appear_ms=60000  # Wine's first start in a prefix is slow
  input_shape=0    # Wine sets no input shape: the bounding one limits the clicks
  name=MaskForm    # the form's caption: the application window carries the program's name
else
  e2e_start
  maskform=("$P1_BIN_DIR/maskform")
  [[ -x ${maskform[0]} ]] || e2e_die "no ${maskform[0]}: build the project first"
  appear_ms=15000
  input_shape=1
  name=maskform  # the application's title, from the program's name, as no application window carries it
fi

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
source "$here/form_checks.sh"

click_is_taken() {
  local out
  if out=$(click_reaches_window_beneath); then
    echo "the click went through the window"
    return 1
  fi
  [[ $out == *"got no press"* ]] || { echo "$out"; return 1; }
}

for kind in empty none removed; do
  e2e_spawn P1_PID "maskform-$kind" "${maskform[@]}" "$kind"
  win=$(xp wait-map "$name" "$appear_ms") || e2e_die "the form did not appear (see $E2E_OUT/maskform-$kind.log)"
  if [[ $kind == empty ]]; then
    e2e_check "$kind: nothing of the window shows" shape_is bounding empty
    if ((input_shape)); then e2e_check "$kind: no click lands on it" shape_is input empty; fi
    e2e_check "$kind: a click on it reaches the window beneath" click_reaches_window_beneath
  else
    e2e_check "$kind: the window is the plain rectangle" shape_is bounding plain
    if ((input_shape)); then e2e_check "$kind: clicks land on all of it" shape_is input plain; fi
    e2e_check "$kind: a click on it is its own" click_is_taken
  fi
  e2e_stop_program
done
e2e_finish
