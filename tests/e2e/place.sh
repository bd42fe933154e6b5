#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The form comes back where the user left it: a drag on the picture is written
# about a second after it ends, or when the program ends sooner, to a file of the
# test's own state folder ($XDG_STATE_HOME/Project1; under Wine
# %LOCALAPPDATA%\Project1), and the next start maps the form there; a form file
# of the user's own has a place of its own; --place designed maps the form at
# 323,282 again and removes the file.
# With P1_EXE set (the Wine tests) it runs the Windows build, ended through its
# tray icon's menu; natively the menu comes from a right press on the picture.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
# shellcheck source-path=SCRIPTDIR source=form_checks.sh
source "$here/form_checks.sh"

if [[ -n ${P1_EXE:-} ]]; then
  # shellcheck source-path=SCRIPTDIR source=wine/wine.sh
  source "$here/wine/wine.sh"
  wine_start --tray
  state=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Project1
  rm -rf "$state"
  other=$E2E_OUT/other.txt
  other_arg=$(winepath -w "$other")
else
  e2e_start
  # The state and the instance sockets go to folders of the test's own.
  export XDG_STATE_HOME=$E2E_TMP/state XDG_RUNTIME_DIR=$E2E_TMP/run
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  state=$XDG_STATE_HOME/Project1
  other=$E2E_OUT/other.txt
  other_arg=$other
fi
"$P1_BIN_DIR/formconv" "$P1_FORM" "$other" || e2e_die "formconv failed"
win=
region=$E2E_OUT/region.expected
e2e_expected_region "$region" || e2e_die "formdump --region failed"
read_form_points

# start ARG...: starts the program and waits for its form (sets win).
start() {
  if [[ -n ${P1_EXE:-} ]]; then
    e2e_spawn P1_PID program wine "$P1_EXE" "$@"
    P1_WIN=$(xp wait-map Form1 60000) || { echo "the form did not appear"; return 1; }
    e2e_tray_icon || { echo "no icon docked"; return 1; }
  else
    e2e_spawn P1_PID program "$P1_PROGRAM" "$@"
    P1_WIN=$(xp wait-map "$P1_TITLE" 15000 "$P1_PID") || { echo "the form did not appear"; return 1; }
  fi
  win=$P1_WIN
  xp wait-quiet "$win" 300 5000 >/dev/null || true
}

# Ends the program through its menu's Exit (Выход), which must end it with status 0.
exit_by_menu() {
  local x0 y0 open line
  if [[ -n ${P1_EXE:-} ]]; then
    wine_menu_choose 1 3 || return 1
  else
    read -r x0 y0 _ < <(xp geometry "$win")
    open=$(xp overrides | tr '\n' ' ')
    e2e_click 3 $((x0 + gx)) $((y0 + gy))
    # shellcheck disable=SC2086  # a list of ids
    line=$(xp wait-override 3000 40 -- $open) || { echo "no menu after a right press on the picture"; return 1; }
    xp wait-quiet "${line%% *}" 200 2000 >/dev/null || true
    e2e_keys Up Return
  fi
  e2e_program_exits 30
}

place_files() { compgen -G "$state/place-*" || true; }

# stored X Y: one file, for the built-in form, at X Y (waits up to 5 s for it).
stored() {
  local end=$((SECONDS + 5)) file want=$'key=TFORM1\nx='"$1"$'\ny='"$2"
  while :; do
    file=$(place_files)
    [[ $(wc -w <<<"$file") == 1 && $(cat "$file") == "$want" ]] && return 0
    ((SECONDS < end)) || break
    sleep 0.2
  done
  echo "state files: ${file:-none}"
  [[ -z $file ]] || head -n 5 "$file"
  return 1
}

# drag DX DY: a left drag on the picture that must move the form by DX DY.
drag() {
  local x0 y0 x y
  read -r x0 y0 _ < <(xp geometry "$win")
  e2e_drag 1 $((x0 + gx)) $((y0 + gy)) "$1" "$2" "$win"
  read -r x y < <(xp wait-pos "$win" $((x0 + $1)) $((y0 + $2)) 3000) || true
  [[ "$x $y" == "$((x0 + $1)) $((y0 + $2))" ]] || { echo "moved to $x $y from $x0 $y0"; return 1; }
}

first_start_is_designed() {
  start || return 1
  geometry_is "323 282 402 304" || return 1
  [[ -z $(place_files) ]] || { echo "a place was written without a drag: $(place_files)"; return 1; }
}

drag_is_written() {
  drag 120 90 || return 1
  stored 443 372 || return 1
  [[ -n ${P1_EXE:-} ]] && return 0
  [[ $(stat -c %a "$state") == 700 ]] || { echo "$state has mode $(stat -c %a "$state")"; return 1; }
}

drag_before_exit_is_written() {
  drag -100 50 || return 1
  exit_by_menu || return 1
  stored 343 422
}

next_start_is_where_it_was_left() {
  start || return 1
  geometry_is "343 422 402 304" || return 1
  exit_by_menu
}

other_form_has_its_own_place() {
  start --form "$other_arg" || return 1
  geometry_is "323 282 402 304" || return 1
  exit_by_menu || return 1
  stored 343 422
}

place_designed_forgets() {
  start --place designed || return 1
  geometry_is "323 282 402 304" || return 1
  [[ -z $(place_files) ]] || { echo "still stored: $(place_files)"; return 1; }
  exit_by_menu || return 1
  [[ -z $(place_files) ]] || { echo "stored again: $(place_files)"; return 1; }
}

e2e_check "the first start maps the form at 323,282 and stores nothing" first_start_is_designed
e2e_check "a drag is stored once it has ended" drag_is_written
e2e_check "a drag just before Exit is stored" drag_before_exit_is_written
e2e_check "the next start maps the form where it was left" next_start_is_where_it_was_left
e2e_check "another form file starts at its own place" other_form_has_its_own_place
e2e_check "--place designed maps it at 323,282 and forgets the place" place_designed_forgets
e2e_finish
