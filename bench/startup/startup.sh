#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# Startup cost of Project1 next to a small shaped X program (xeyes -shape), on
# one private Xvfb with openbox: time from exec to the map of the first window,
# peak resident memory once mapped, anonymous memory once it has run for a
# moment after the map (Project1 animates its icon meanwhile), and shared
# libraries mapped. They run in turn, RUNS times each (10), and the medians and
# the ratios are printed. It reports and never fails.
# Then the same for the Wayland back end next to wev (a tiny client: one
# xdg_toplevel, one shm buffer, shown once drawn at the size sway tiles it to;
# weston's demo clients abort on sway's pixman renderer, which holds both their
# buffers), on a private sway headless (wayland.sh), where the time runs from exec
# to the first frame sway shows with the program in:
# firstframe asks sway for a copy of each frame in which the screen changed
# (screencopy with damage; the copy carries the time sway showed that frame) and
# stops at the first that differs from the screen before the start. That counts
# the drawing and the wait for sway's next frame (up to 16.7 ms at 60 Hz), which
# the X11 map does not: compare each path with its own reference. The program
# runs as it is: it asks for no frame callbacks, so a WAYLAND_DEBUG log (cheap
# enough) would show when it commits its first picture, not when sway shows it.
# The Wayland path's libraries are listed, and any X library among them is named.
#   P1_SETTLE_MS: how long each program runs after its map before the steady
#   figure is read (500)
#   bench/startup/startup.sh [RUNS]      P1_BIN_DIR: build/bin
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${E2E_OUT:=$here/../../build/bench/startup}"
# shellcheck source-path=SCRIPTDIR source=../../tests/e2e/lib.sh
source "$here/../../tests/e2e/lib.sh"
# shellcheck source-path=SCRIPTDIR source=startup_lib.sh
source "$here/startup_lib.sh"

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

for ((i = 0; i < runs; i++)); do
  startup_measure Project1 "map a window named '$P1_TITLE'" "$XPROBE" exec-map "$P1_TITLE" 15000 -- "$P1_PROGRAM" ||
    exit 0
  startup_measure xeyes "map a window named 'xeyes'" "$XPROBE" exec-map xeyes 15000 -- xeyes -shape || exit 0
done

e2e_stop "$E2E_WM_PID"
e2e_stop "$E2E_XVFB_PID"

# The Wayland half, where it can run: its output is what went wrong, if anything.
wl_out=$E2E_OUT/wayland wl_why=
if [[ ! -x $P1_BIN_DIR/firstframe ]]; then
  wl_why="no $P1_BIN_DIR/firstframe (the build found no libwayland-dev)"
elif ! command -v sway >/dev/null || ! command -v wev >/dev/null; then
  wl_why="no sway or no wev (scripts/deps bench)"
else
  rm -rf "$wl_out"
  E2E_OUT=$wl_out bash "$here/wayland.sh" "$runs"
fi

median() { startup_median "$results" "$@"; }

read -r pm pr pl pa < <(echo "$(median Project1 2) $(median Project1 3) $(median Project1 4) $(median Project1 5)")
read -r xm xr xl xa < <(echo "$(median xeyes 2) $(median xeyes 3) $(median xeyes 4) $(median xeyes 5)")
echo "startup, median of $runs runs each (Xvfb + openbox):"
awk -v pm="$pm" -v pr="$pr" -v pl="$pl" -v pa="$pa" -v xm="$xm" -v xr="$xr" -v xl="$xl" -v xa="$xa" 'BEGIN {
  printf "  %-16s %12s %14s %12s %14s\n", "", "exec->map ms", "peak RSS KiB", "shared libs", "steady anon KiB"
  printf "  %-16s %12.1f %14d %12d %14d\n", "Project1", pm, pr, pl, pa
  printf "  %-16s %12.1f %14d %12d %14d\n", "xeyes -shape", xm, xr, xl, xa
  printf "  %-16s %12.2f %14.2f %12.2f %14.2f\n", "Project1/xeyes", (xm ? pm / xm : 0), (xr ? pr / xr : 0), (xl ? pl / xl : 0), (xa ? pa / xa : 0)
}'

[[ -z $wl_why ]] || { echo "startup on Wayland: skipped: $wl_why"; exit 0; }
[[ -s $wl_out/results ]] || { echo "startup on Wayland: no figures (see $wl_out)"; exit 0; }
wmed() { startup_median "$wl_out/results" "$@"; }
read -r wm wr wl wa < <(echo "$(wmed Project1 2) $(wmed Project1 3) $(wmed Project1 4) $(wmed Project1 5)")
read -r sm sr sl sa < <(echo "$(wmed wev 2) $(wmed wev 3) $(wmed wev 4) $(wmed wev 5)")
echo "startup on Wayland, median of $runs runs each (sway headless, pixman):"
awk -v pm="$wm" -v pr="$wr" -v pl="$wl" -v pa="$wa" -v xm="$sm" -v xr="$sr" -v xl="$sl" -v xa="$sa" \
  -v m="$pm" -v r="$pr" -v l="$pl" -v a="$pa" 'BEGIN {
  printf "  %-16s %12s %14s %12s %14s\n", "", "1st frame ms", "peak RSS KiB", "shared libs", "steady anon KiB"
  printf "  %-16s %12.1f %14d %12d %14d\n", "Project1", pm, pr, pl, pa
  printf "  %-16s %12.1f %14d %12d %14d\n", "wev", xm, xr, xl, xa
  printf "  %-16s %12.2f %14.2f %12.2f %14.2f\n", "Project1/wev", (xm ? pm / xm : 0), (xr ? pr / xr : 0), (xl ? pl / xl : 0), (xa ? pa / xa : 0)
  printf "  %-16s %12s %14.2f %12.2f %14.2f\n", "P1 Wayland/X11", "-", (r ? pr / r : 0), (l ? pl / l : 0), (a ? pa / a : 0)
}'
echo "  Project1's libraries on Wayland: $(xargs -r -n 1 basename <"$wl_out/libs-Project1" | paste -sd ' ')"
if x=$(grep -E '/lib(X[^/]*|xcb[^/]*|xkbcommon-x11)\.so' "$wl_out/libs-Project1"); then
  echo "  X libraries on the Wayland path: $(xargs -n 1 basename <<<"$x" | paste -sd ' ')"
fi
