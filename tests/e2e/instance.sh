#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# One running instance per form: a start of the form that runs already brings
# that one back and ends with status 0; a start with another form file runs
# alongside, and a start with the same file by another path brings that one back;
# a socket left by a run that was killed does not stop a start; a program that
# ends by its menu leaves no socket behind. Under a crowd of later starts each is
# heard; a start that stalls halfway is dropped; out of descriptors, the running
# one sleeps rather than spins; without a usable runtime folder it is still one.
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

# A crowd of later starts at once: each one is heard (it says nothing) and ends
# with status 0, and the hidden form comes back.
crowd_is_heard() {
  local pids=() pid rc bad=0 i
  hide "$first" || return 1
  : >"$E2E_OUT/crowd.log"
  for ((i = 0; i < 30; i++)); do
    e2e_spawn pid crowd "$P1_PROGRAM"
    pids+=("$pid")
  done
  for pid in "${pids[@]}"; do
    rc=0
    e2e_wait_pid "$pid" 60 || rc=$?
    ((rc == 0)) || { echo "a start ended with status $rc (124: still running)"; bad=1; }
  done
  [[ ! -s $E2E_OUT/crowd.log ]] || { echo "the starts said: $(sort -u "$E2E_OUT/crowd.log")"; bad=1; }
  xp wait-client "$first" listed 5000 >/dev/null || { echo "window $first did not come back"; bad=1; }
  running "$first_pid" || bad=1
  return "$bad"
}

# hold_connections N SECONDS SAID: N connections to the socket that say SAID and
# stay for SECONDS (fewer where its backlog is full); prints how many the running
# one closed meanwhile.
hold_connections() {
  python3 - "$(find "$XDG_RUNTIME_DIR" -type s)" "$@" <<'PY'
import select, socket, sys, time
path, count, seconds, said = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4].encode()
held = []
for _ in range(count):
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(10)  # a full backlog that nobody takes from would keep it for good
    try:
        s.connect(path)
        s.sendall(said)
    except OSError:
        break
    held.append(s)
count = len(held)
def ended(s):
    try:
        return s.recv(1) == b""
    except OSError:  # reset: closed unread
        return True
closed = set()
end = time.monotonic() + seconds
while len(closed) < count and time.monotonic() < end:
    ready, _, _ = select.select([s for s in held if s not in closed], [], [], 0.1)
    closed.update(s for s in ready if ended(s))
print(len(closed))
PY
}

# A start that says half of its request and stalls is dropped; the running one
# still answers.
stalled_start_is_dropped() {
  local closed
  closed=$(hold_connections 1 30 sh) || { echo "could not connect"; return 1; }
  [[ $closed == 1 ]] || { echo "the stalled connection was kept for 30 s"; return 1; }
  hide "$first" || return 1
  start_again "$first"
}

# The process's state letter in /proc, 20 times over 2 s: S while it waits in
# poll, R while it runs or waits for a processor (a busy loop, however loaded the
# machine is). Prints how many times it slept.
times_asleep() {
  local n=0 i
  for ((i = 0; i < 20; i++)); do
    [[ $(awk '{ print $3 }' "/proc/$1/stat") == S ]] && n=$((n + 1))
    sleep 0.1
  done
  echo "$n"
}

# Out of descriptors, connections wait in the backlog; the running one rests
# rather than wake for them again at once, and serves them once it has room.
out_of_descriptors_rests() {
  local limit holder asleep old
  old=$(prlimit --pid "$first_pid" --nofile --noheadings --output SOFT)
  # Room for two more descriptors: the limit is one above the second free number.
  limit=$(find "/proc/$first_pid/fd" -mindepth 1 -printf '%f\n' |
    awk '{ used[$1] = 1 } END { for (n = 0; free < 2; n++) if (!(n in used)) free++; print n }')
  prlimit --pid "$first_pid" --nofile="$limit:" || { echo "prlimit failed"; return 1; }
  hold_connections 12 3 sh >/dev/null &
  holder=$!
  sleep 0.5
  asleep=$(times_asleep "$first_pid")
  wait "$holder" || true
  echo "asleep in $asleep of 20 looks"
  ((asleep >= 15)) || { echo "it should sleep while out of descriptors"; return 1; }
  hide "$first" || return 1
  start_again "$first" || return 1
  prlimit --pid "$first_pid" --nofile="$old:"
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
e2e_check "a crowd of 30 starts at once: each is heard and ends with status 0, the form comes back" crowd_is_heard
e2e_check "a start that stalls halfway is dropped, and the form still comes back" stalled_start_is_dropped
e2e_check "out of descriptors the program sleeps, and serves the starts later" out_of_descriptors_rests
e2e_check "a start with another form file runs alongside" other_form_runs_alongside
e2e_check "the same form file by another path brings that form back" same_file_by_another_path_shows_it
e2e_check "a program that ends by its menu removes its socket" exit_removes_the_socket
e2e_check "a socket left by a killed run does not stop a start" stale_socket_is_replaced
e2e_check "the last one ending leaves no socket" last_exit_leaves_nothing

# still_one_with ENV...: with the environment changed so (env's arguments), a
# later start brings the hidden form back, says nothing and ends with status 0.
still_one_with() {
  local pid win again rc=0
  e2e_spawn pid first-env env "$@" "$P1_PROGRAM"
  win=$(xp wait-map "$P1_TITLE" 15000 "$pid") || { echo "the form did not appear"; return 1; }
  hide "$win" || return 1
  : >"$E2E_OUT/again-env.log"
  e2e_spawn again again-env env "$@" "$P1_PROGRAM"
  e2e_wait_pid "$again" 10 || rc=$?
  xp wait-client "$win" listed 5000 >/dev/null || rc=1
  e2e_stop "$pid"
  ((rc == 0)) || { echo "the later start ended with status $rc (124: it runs as a second), or the form stayed hidden"; return 1; }
  [[ ! -s $E2E_OUT/again-env.log ]] || { echo "it said: $(cat "$E2E_OUT/again-env.log")"; return 1; }
}
mkdir -m 777 "$E2E_TMP/open"
deep=$E2E_TMP/$(printf 'd%.0s' {1..110})
mkdir -m 700 "$deep"
e2e_check "without \$XDG_RUNTIME_DIR a later start still brings the form back" still_one_with -u XDG_RUNTIME_DIR
e2e_check "with a runtime folder open to all, too" still_one_with XDG_RUNTIME_DIR="$E2E_TMP/open"
e2e_check "with a runtime folder too deep for a socket, too" still_one_with XDG_RUNTIME_DIR="$deep"
e2e_finish
