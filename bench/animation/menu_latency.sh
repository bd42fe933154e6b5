#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# Time from a press on the tray icon to the map of its popup menu, on one private
# Xvfb with openbox and trayer. xdotool clicks the icon RUNS times (10) and Escape
# closes the menu between runs; xprobe times each opening from the press as the
# server takes it (an XInput raw event) to the menu's MapNotify, so neither
# xdotool's start nor ours is counted. The first opening loads the fonts and is
# shown apart, then the median of the rest. Left and right presses alternate: the
# same button again within the double-click time is a double click, which opens
# no menu. It reports, and exits non-zero only when it could not measure.
#   bench/animation/menu_latency.sh [RUNS]      P1_BIN_DIR: build/bin
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${E2E_OUT:=$here/../../build/bench/animation/menu_latency}"
# shellcheck source-path=SCRIPTDIR source=../../tests/e2e/lib.sh
source "$here/../../tests/e2e/lib.sh"

runs=${1:-${RUNS:-10}}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "menu_latency: RUNS must be a positive number"; exit 2; }
for need in "$P1_PROGRAM" "$XPROBE"; do
  [[ -x $need ]] || { echo "menu_latency: no $need; build first"; exit 2; }
done
if ! "$XPROBE" help 2>&1 | grep -q '^ *time-override '; then
  echo "menu_latency: $XPROBE has no time-override subcommand: rebuild it from tests/e2e/xprobe/"
  exit 2
fi

e2e_start --tray
e2e_start_program
e2e_tray_icon || e2e_die "no tray icon docked (see $E2E_OUT/program.log)"
# The pointer rests on the icon, so each run is a press and a release only.
xdotool mousemove "$ICON_X" "$ICON_Y"

# close_menu WIN: Escape once the menu has painted (it grabs the keyboard right
# after mapping, and a key sent before then goes elsewhere); once more if needed.
close_menu() {
  xp wait-quiet "$1" 200 2000 >/dev/null || true
  for _ in 1 2; do
    e2e_keys Escape
    xp wait-gone "$1" 2000 2>/dev/null && return 0
  done
  return 1
}

times=()
for ((i = 0; i < runs; i++)); do
  button=$((i % 2 ? 3 : 1))
  line=$(xp time-override 5000 40 -- xdotool click "$button") ||
    e2e_die "run $((i + 1)): no menu after a press of button $button (see $E2E_OUT/program.log)"
  read -r menu ms <<<"$line"
  times+=("$ms")
  close_menu "$menu" || e2e_die "run $((i + 1)): Escape left the menu open"
done

echo "tray menu latency, press on the icon -> menu mapped, $runs runs (Xvfb + openbox + trayer):"
printf '  first opening (loads the fonts) %8.1f ms\n' "${times[0]}"
if ((runs > 1)); then
  printf '%s\n' "${times[@]:1}" | sort -g | awk -v n=$((runs - 1)) '
    { v[NR] = $1 }
    END {
      med = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      printf "  median of the other %-3d         %8.1f ms   (min %.1f, max %.1f)\n", n, med, v[1], v[n]
    }'
fi
echo "  all runs, ms: ${times[*]}"
