#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# Startup cost of Project1 next to a small shaped X program (xeyes -shape), on
# one private Xvfb with openbox: time from exec to the map of the first window,
# peak resident memory once mapped, anonymous memory once it has run for a
# moment after the map (Project1 animates its icon meanwhile), and shared
# libraries mapped. They run in turn, RUNS times each (10), and the medians and
# the ratios are printed. It reports and never fails.
#   P1_SETTLE_MS: how long each program runs after its map before the steady
#   figure is read (500)
#   bench/startup/startup.sh [RUNS]      P1_BIN_DIR: build/bin
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${E2E_OUT:=$here/../../build/bench/startup}"
# shellcheck source-path=SCRIPTDIR source=../../tests/e2e/lib.sh
source "$here/../../tests/e2e/lib.sh"

runs=${1:-10}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "startup: RUNS must be a positive number"; exit 0; }
settle=${P1_SETTLE_MS:-500}
[[ $settle =~ ^[0-9]+$ ]] || { echo "startup: P1_SETTLE_MS must be a number of milliseconds"; exit 0; }
for need in "$P1_PROGRAM" "$XPROBE"; do
  [[ -x $need ]] || { echo "startup: no $need; build first"; exit 0; }
done
command -v xeyes >/dev/null || { echo "startup: no xeyes (x11-apps)"; exit 0; }

e2e_start
trap 'e2e_cleanup; exit 0' EXIT
results=$E2E_TMP/results

# measure LABEL NAME CMD...: one start; appends "LABEL ms rss_kib libs anon_kib".
measure() {
  local label=$1 name=$2 xpid fd pid ms rss libs anon
  shift 2
  e2e_spawn_pipe xpid fd "$XPROBE" exec-map "$name" 15000 -- "$@"
  if ! read -r -t 20 -u "$fd" pid ms; then
    exec {fd}<&-
    e2e_stop "$xpid"
    echo "startup: $label did not map a window named '$name'"
    return 1
  fi
  exec {fd}<&-
  libs=$(awk '$6 ~ /\.so(\.[0-9]+)*$/ { print $6 }' "/proc/$pid/maps" | sort -u | wc -l)
  sleep "$(awk -v ms="$settle" 'BEGIN { printf "%.3f", ms / 1000 }')"
  anon=$(awk '/^Anonymous:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null)
  rss=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")  # the peak may come after the map
  # xprobe reaps the program and ends; stopping xprobe first would orphan it.
  kill -TERM "$pid" 2>/dev/null
  e2e_wait_pid "$xpid" 5 || e2e_stop "$xpid"
  echo "$label $ms $rss $libs ${anon:-0}" >>"$results"
}

for ((i = 0; i < runs; i++)); do
  measure Project1 "$P1_TITLE" "$P1_PROGRAM" || exit 0
  measure xeyes xeyes xeyes -shape || exit 0
done

median() { # LABEL COLUMN
  awk -v l="$1" -v c="$2" '$1 == l { print $c }' "$results" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

read -r pm pr pl pa < <(echo "$(median Project1 2) $(median Project1 3) $(median Project1 4) $(median Project1 5)")
read -r xm xr xl xa < <(echo "$(median xeyes 2) $(median xeyes 3) $(median xeyes 4) $(median xeyes 5)")
echo "startup, median of $runs runs each (Xvfb + openbox):"
awk -v pm="$pm" -v pr="$pr" -v pl="$pl" -v pa="$pa" -v xm="$xm" -v xr="$xr" -v xl="$xl" -v xa="$xa" 'BEGIN {
  printf "  %-16s %12s %14s %12s %14s\n", "", "exec->map ms", "peak RSS KiB", "shared libs", "steady anon KiB"
  printf "  %-16s %12.1f %14d %12d %14d\n", "Project1", pm, pr, pl, pa
  printf "  %-16s %12.1f %14d %12d %14d\n", "xeyes -shape", xm, xr, xl, xa
  printf "  %-16s %12.2f %14.2f %12.2f %14.2f\n", "Project1/xeyes", (xm ? pm / xm : 0), (xr ? pr / xr : 0), (xl ? pl / xl : 0), (xa ? pa / xa : 0)
}'
