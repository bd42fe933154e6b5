#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# One running instance per form: a start of the form that runs already brings
# that one back and ends with status 0; a start with another form file runs
# alongside, and a start with the same file by another path brings that one back;
# a socket left by a run that was killed does not stop a start; a program that
# ends by its menu leaves no socket behind.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=form_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/form_checks.sh"

e2e_start
# The sockets go to a runtime folder of the test's own.
export XDG_RUNTIME_DIR=$E2E_TMP/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY

region=$E2E_OUT/region.expected
e2e_expected_region "$region" || e2e_die "formdump --region failed"
read -r gx gy < <(pick_grab_point) || e2e_die "no grab point in the region"
mkdir -p "$E2E_OUT/sub"
"$P1_BIN_DIR/formconv" "$P1_FORM" "$E2E_OUT/other.txt" || e2e_die "formconv failed"

e2e_start_program
first=$P1_WIN
first_pid=$P1_PID
other='' other_pid=''  # the program of another form file

sockets() { find "$XDG_RUNTIME_DIR" -type s | wc -l; }

# menu_choose WIN KEY...: opens the menu with a right press on WIN's picture (no
# tray here) and types KEYs.
menu_choose() {
  local win=$1 x0 y0 open line
  shift
  read -r x0 y0 _ < <(xp geometry "$win")
  open=$(xp overrides | tr '\n' ' ')
  e2e_click 3 $((x0 + gx)) $((y0 + gy))
  # shellcheck disable=SC2086  # a list of ids
  line=$(xp wait-override 3000 40 -- $open) || { echo "no menu after a right press on the picture"; return 1; }
  xp wait-quiet "${line%% *}" 200 2000 >/dev/null || true
  e2e_keys "$@"
  xp wait-gone "${line%% *}" 3000 || { echo "the menu stayed open"; return 1; }
}

hide() {
  menu_choose "$1" Down Down Return || return 1
  xp wait-client "$1" unlisted 3000 >/dev/null || { echo "Спрятать left $1 listed"; return 1; }
}

# start_again WIN ARG...: a start that must end at once with status 0 and bring WIN back.
start_again() {
  local win=$1 pid rc=0
  shift
  e2e_spawn pid again "$P1_PROGRAM" "$@"
  e2e_wait_pid "$pid" 5 || rc=$?
  ((rc == 0)) || { echo "the start ended with status $rc (124: still running)"; return 1; }
  xp wait-client "$win" listed 5000 >/dev/null || { echo "window $win did not come back"; return 1; }
}

running() { kill -0 "$1" 2>/dev/null || { echo "process $1 has ended"; return 1; }; }

second_start_shows_the_first() {
  [[ $(sockets) == 1 ]] || { echo "$(sockets) sockets in the runtime folder"; return 1; }
  hide "$first" || return 1
  start_again "$first" || return 1
  running "$first_pid"
}

options_still_answer() {
  local out
  out=$("$P1_PROGRAM" --version) || { echo "--version failed"; return 1; }
  [[ $out == "Project1 "* ]] || { echo "--version said: $out"; return 1; }
  "$P1_PROGRAM" --help | grep -q -- --form || { echo "--help said no usage"; return 1; }
}

other_form_runs_alongside() {
  local rc=0
  hide "$first" || return 1
  e2e_spawn other_pid other "$P1_PROGRAM" --form "$E2E_OUT/other.txt"
  other=$(xp wait-map "$P1_TITLE" 15000 "$other_pid") || { echo "the other form did not appear"; return 1; }
  [[ $other != "$first" ]] || { echo "the first form came back instead"; return 1; }
  e2e_wait_pid "$other_pid" 1 || rc=$?
  ((rc == 124)) || { echo "the other form's program ended with status $rc"; return 1; }
  running "$first_pid"
}

same_file_by_another_path_shows_it() {
  hide "$other" || return 1
  start_again "$other" --form "$E2E_OUT/sub/../other.txt"
}

exit_removes_the_socket() {
  menu_choose "$other" Up Return || return 1
  e2e_wait_pid "$other_pid" 5 || { echo "the other form's program did not end with status 0"; return 1; }
  [[ $(sockets) == 1 ]] || { echo "$(sockets) sockets left, want only the first's"; return 1; }
  running "$first_pid"
}

# Killed, the first leaves its socket; nobody answers there any more.
stale_socket_is_replaced() {
  kill -KILL "$first_pid"
  e2e_wait_pid "$first_pid" 5 || true
  [[ $(sockets) == 1 ]] || { echo "the killed program left $(sockets) sockets"; return 1; }
  e2e_start_program
  running "$P1_PID" || return 1
  start_again "$P1_WIN"
}

last_exit_leaves_nothing() {
  menu_choose "$P1_WIN" Up Return || return 1
  e2e_program_exits 5 || return 1
  [[ $(sockets) == 0 ]] || { echo "$(sockets) sockets left"; return 1; }
}

e2e_check "a second start brings the hidden form back and ends with status 0" second_start_shows_the_first
e2e_check "--version and --help answer while it runs" options_still_answer
e2e_check "a start with another form file runs alongside" other_form_runs_alongside
e2e_check "the same form file by another path brings that form back" same_file_by_another_path_shows_it
e2e_check "a program that ends by its menu removes its socket" exit_removes_the_socket
e2e_check "a socket left by a killed run does not stop a start" stale_socket_is_replaced
e2e_check "the last one ending leaves no socket" last_exit_leaves_nothing
e2e_finish
