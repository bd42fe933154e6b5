# shellcheck shell=bash
# The startup benchmark's measure, shared by its X11 half (startup.sh) and its
# Wayland half (wayland.sh); sourced after tests/e2e/lib.sh. The caller sets
# `results` (a file of "LABEL ms rss_kib libs anon_kib" lines) and `settle` (ms).

# startup_measure LABEL WHAT PROBE...: one start. PROBE runs the program, prints
# "PID MS" once it is shown and then waits for it (xprobe exec-map, firstframe).
# Appends a line to $results and leaves the program's shared libraries, one path a
# line, in libs-LABEL beside it. WHAT says what failed to happen ("map a window").
# shellcheck disable=SC2154  # results and settle are the caller's
startup_measure() {
  local label=$1 what=$2 probe_pid fd pid ms rss libs anon
  shift 2
  e2e_spawn_pipe probe_pid fd "$@"
  if ! read -r -t 20 -u "$fd" pid ms; then
    exec {fd}<&-
    e2e_stop "$probe_pid"
    echo "startup: $label did not $what"
    return 1
  fi
  exec {fd}<&-
  awk '$6 ~ /\.so(\.[0-9]+)*$/ { print $6 }' "/proc/$pid/maps" | sort -u >"$(dirname "$results")/libs-$label"
  libs=$(wc -l <"$(dirname "$results")/libs-$label")
  sleep "$(awk -v ms="$settle" 'BEGIN { printf "%.3f", ms / 1000 }')"
  anon=$(awk '/^Anonymous:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null)
  rss=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")  # the peak may come after the map
  # The probe reaps the program and ends; stopping the probe first would orphan it.
  kill -TERM "$pid" 2>/dev/null
  e2e_wait_pid "$probe_pid" 5 || e2e_stop "$probe_pid"
  echo "$label $ms $rss $libs ${anon:-0}" >>"$results"
}

# startup_median FILE LABEL COLUMN
startup_median() {
  awk -v l="$2" -v c="$3" '$1 == l { print $c }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
