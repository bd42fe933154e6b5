#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# CPU cost of Project1's idle animation next to oneko (a small animated X
# program), both running side by side on one private Xvfb with openbox and
# trayer: the CPU time (utime + stime) each one spends over the same DURATION
# seconds (30), once both are up and the icon is docked, its share of one core,
# and the ratio. The goal is a ratio of at most 1.0; missing it is reported, not
# failed. It exits non-zero only when it could not measure.
#   bench/animation/cpu.sh      DURATION: 30   P1_BIN_DIR: build/bin
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${E2E_OUT:=$here/../../build/bench/animation/cpu}"
# shellcheck source-path=SCRIPTDIR source=../../tests/e2e/lib.sh
source "$here/../../tests/e2e/lib.sh"

duration=${DURATION:-30}
[[ $duration =~ ^[1-9][0-9]*$ ]] || { echo "cpu: DURATION must be a positive number of seconds"; exit 2; }
for need in "$P1_PROGRAM" "$XPROBE"; do
  [[ -x $need ]] || { echo "cpu: no $need; build first"; exit 2; }
done
# Debian puts it in /usr/games, which is not always on PATH.
oneko=$(PATH=$PATH:/usr/games command -v oneko) || { echo "cpu: no oneko (Debian package oneko)"; exit 2; }
tick=$(getconf CLK_TCK)

# utime + stime of the whole process, in clock ticks. The name in field 2 may
# hold spaces, so the fields are counted after its closing parenthesis. Plain
# bash, so that reading costs next to nothing in the window.
cpu_ticks() {
  local stat f
  stat=$(<"/proc/$1/stat") || return 1
  read -ra f <<<"${stat##*) }"
  [[ ${f[0]} != Z ]] || return 1 # ended, not yet reaped
  echo $((f[11] + f[12]))
}

# Run time in ns summed over the threads (empty without schedstat): a finer
# cross-check of the tick counts, which are coarse next to a few ms a second.
cpu_ns() {
  local f sum=0 n=0 ns _
  for f in "/proc/$1"/task/*/schedstat; do
    read -r ns _ <"$f" 2>/dev/null || continue
    sum=$((sum + ns)) n=$((n + 1))
  done
  ((n)) && echo "$sum"
}

now_ns() { local t=${EPOCHREALTIME//[.,]/}; echo "${t}000"; }

e2e_start --tray
e2e_start_program
e2e_tray_icon || e2e_die "no tray icon docked (see $E2E_OUT/program.log)"
[[ $(<"/proc/$P1_PID/comm") == Project1* ]] || e2e_die "pid $P1_PID is not Project1"
oneko_pid=
e2e_spawn oneko_pid oneko "$oneko" -name oneko
xp wait-map oneko 15000 >/dev/null || e2e_die "oneko showed no window (see $E2E_OUT/oneko.log)"

t0=$(now_ns)
p0=$(cpu_ticks "$P1_PID") || e2e_die "Project1 ended (see $E2E_OUT/program.log)"
o0=$(cpu_ticks "$oneko_pid") || e2e_die "oneko ended (see $E2E_OUT/oneko.log)"
pn0=$(cpu_ns "$P1_PID") on0=$(cpu_ns "$oneko_pid")
sleep "$duration" # the measurement window
p1=$(cpu_ticks "$P1_PID") || e2e_die "Project1 ended during the measurement (see $E2E_OUT/program.log)"
o1=$(cpu_ticks "$oneko_pid") || e2e_die "oneko ended during the measurement (see $E2E_OUT/oneko.log)"
pn1=$(cpu_ns "$P1_PID") on1=$(cpu_ns "$oneko_pid")
t1=$(now_ns)

echo "CPU time over the same ${duration} s, side by side (Xvfb + openbox + trayer, icon docked):"
fine=
if [[ -n $pn0 && -n $pn1 && -n $on0 && -n $on1 ]]; then fine="$((pn1 - pn0)) $((on1 - on0))"; fi
awk -v p=$((p1 - p0)) -v o=$((o1 - o0)) -v hz="$tick" -v ns=$((t1 - t0)) -v fine="$fine" 'BEGIN {
  wall = ns / 1e6; pms = p * 1000 / hz; oms = o * 1000 / hz
  printf "  %-16s %10s %18s\n", "", "CPU ms", "share of one core"
  printf "  %-16s %10.0f %17.3f%%\n", "Project1", pms, 100 * pms / wall
  printf "  %-16s %10.0f %17.3f%%\n", "oneko", oms, 100 * oms / wall
  if (o > 0) {
    r = p / o
    printf "  %-16s %10.2f   goal <= 1.0: %s\n", "Project1/oneko", r, (r <= 1.0 ? "met" : "missed")
  } else {
    printf "  %-16s %10s   goal <= 1.0: %s\n", "Project1/oneko", "n/a", "oneko used no measurable CPU"
  }
  printf "  (wall %.0f ms; /proc/PID/stat counts in ticks of %.0f ms)\n", wall, 1000 / hz
  if (split(fine, f, " ") == 2)
    printf "  cross-check, schedstat run time: Project1 %.1f ms, oneko %.1f ms, ratio %s\n",
      f[1] / 1e6, f[2] / 1e6, (f[2] > 0 ? sprintf("%.2f", f[1] / f[2]) : "n/a")
}'
