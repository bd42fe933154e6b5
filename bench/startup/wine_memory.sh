#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# Project1.exe's memory under Wine, on one private Xvfb with openbox: the peak and
# the current resident set of its process (what Windows counts as the peak and the
# current working set, as Linux sees Wine's process) once its form has shown and
# it has run for a moment. Several builds run in turn, RUNS times each (5) after
# one start that is not counted (Wine's first start in a prefix is slow), and the
# medians are printed. It reports and never fails.
#   bench/startup/wine_memory.sh [RUNS [EXE...]]   (EXE: build/mingw/bin/Project1.exe)
#   WINEPREFIX: build/mingw/wineprefix (the wine_prefix test makes it); P1_SETTLE_MS (500)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$here/../..
: "${E2E_OUT:=$root/build/bench/wine-memory}"
: "${WINEPREFIX:=$root/build/mingw/wineprefix}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# shellcheck source-path=SCRIPTDIR source=../../tests/e2e/lib.sh
source "$here/../../tests/e2e/lib.sh"

runs=${1:-5}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "wine_memory: RUNS must be a positive number"; exit 0; }
shift $(($# > 0 ? 1 : 0))
exes=("$@")
((${#exes[@]})) || exes=("$root/build/mingw/bin/Project1.exe")
settle=${P1_SETTLE_MS:-500}
[[ $settle =~ ^[0-9]+$ ]] || { echo "wine_memory: P1_SETTLE_MS must be a number of milliseconds"; exit 0; }
command -v wine >/dev/null || { echo "wine_memory: wine is not installed"; exit 0; }
[[ -f $WINEPREFIX/system.reg ]] || { echo "wine_memory: no Wine prefix in $WINEPREFIX (ctest --preset mingw makes it)"; exit 0; }
[[ -x $XPROBE ]] || { echo "wine_memory: no $XPROBE; build the native tests first"; exit 0; }
for exe in "${exes[@]}"; do
  [[ -f $exe ]] || { echo "wine_memory: no $exe"; exit 0; }
done

e2e_start
trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; e2e_cleanup; exit 0' EXIT
results=$E2E_TMP/results

# measure INDEX: one start of exes[INDEX]; appends "INDEX hwm_kib rss_kib" unless told not to.
measure() {
  local i=$1 record=${2:-yes} pid win wpid hwm rss
  e2e_spawn pid program wine "${exes[i]}"
  if ! win=$(xp wait-map Form1 60000); then
    echo "wine_memory: ${exes[i]} showed no form (see $E2E_OUT/program.log)"
    return 1
  fi
  wpid=$(xprop -id "$win" _NET_WM_PID | awk '{ print $3 }')
  sleep "$(awk -v ms="$settle" 'BEGIN { printf "%.3f", ms / 1000 }')"
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$wpid/status" 2>/dev/null)
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$wpid/status" 2>/dev/null)
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  e2e_wait_pid "$pid" 5 || e2e_stop "$pid"
  e2e_forget "$pid"
  [[ $record == yes ]] && echo "$i ${hwm:-0} ${rss:-0}" >>"$results"
  return 0
}

measure 0 no || exit 0
for ((r = 0; r < runs; r++)); do
  for i in "${!exes[@]}"; do measure "$i" || exit 0; done
done

median() { # INDEX COLUMN
  awk -v l="$1" -v c="$2" '$1 == l { print $c }' "$results" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "Project1.exe under Wine, median of $runs runs each (Xvfb + openbox):"
printf '  %-10s %16s %16s  %s\n' "" "peak RSS KiB" "RSS KiB" "program"
for i in "${!exes[@]}"; do
  printf '  %-10s %16s %16s  %s\n' "#$((i + 1))" "$(median "$i" 2)" "$(median "$i" 3)" "${exes[i]}"
done
