#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# Resident memory of Project1 over a long run, on one private Xvfb with openbox
# and trayer: for DURATION seconds (600) the tray menu is opened and closed every
# CYCLE seconds (3; left and right presses in turn, Escape to close) while the
# icon animates, and VmRSS is sampled at the start, after the warm-up (WARMUP,
# 60 s, at most half the run: fonts loaded, menu paths run), every minute and at
# the end. It prints the series and the growth from the warm-up sample to the
# end, and whether that stayed flat (below FLAT_KIB, 1024). It reports, and
# exits non-zero only when it could not measure.
#   bench/animation/soak.sh      DURATION: 600  CYCLE: 3  P1_BIN_DIR: build/bin
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${E2E_OUT:=$here/../../build/bench/animation/soak}"
# shellcheck source-path=SCRIPTDIR source=../../tests/e2e/lib.sh
source "$here/../../tests/e2e/lib.sh"

duration=${DURATION:-600} cycle=${CYCLE:-3} warmup=${WARMUP:-60} flat=${FLAT_KIB:-1024}
for v in duration cycle warmup flat; do
  [[ ${!v} =~ ^[1-9][0-9]*$ ]] || { echo "soak: ${v^^} must be a positive number"; exit 2; }
done
((warmup * 2 <= duration)) || warmup=$((duration / 2))
for need in "$P1_PROGRAM" "$XPROBE"; do
  [[ -x $need ]] || { echo "soak: no $need; build first"; exit 2; }
done

now_ms() { local t=${EPOCHREALTIME//[.,]/}; echo $((t / 1000)); }

# vm_kib FIELD: a /proc/PID/status figure of the program, in KiB.
vm_kib() {
  local key val _
  while read -r key val _; do
    [[ $key == "$1:" ]] && { echo "$val"; return 0; }
  done <"/proc/$P1_PID/status"
  return 1
}

menus=0 missed=0
series=()
# sample LABEL: appends "seconds rss anon menus label" to the series.
sample() {
  local rss anon
  rss=$(vm_kib VmRSS 2>/dev/null) || e2e_die "Project1 ended after $menus menus (see $E2E_OUT/program.log)"
  anon=$(vm_kib RssAnon 2>/dev/null) || anon=0
  series+=("$((($(now_ms) - t0) / 1000)) $rss $anon $menus $1")
}

# One menu: open with BUTTON, wait until it has painted (it grabs the keyboard
# right after mapping), Escape, and wait for it to go; a second Escape if needed.
menu_cycle() {
  e2e_tray_menu "$1" || return 1
  for _ in 1 2; do
    e2e_keys Escape
    xp wait-gone "$MENU_WIN" 2000 2>/dev/null && return 0
  done
  return 1
}

e2e_start --tray
e2e_start_program
e2e_tray_icon || e2e_die "no tray icon docked (see $E2E_OUT/program.log)"
t0=$(now_ms)
end=$((t0 + duration * 1000))
sample start
# Sample times in ms from the start: the warm-up, each whole minute after it, the end.
due=($((warmup * 1000)))
for ((s = 60; s < duration; s += 60)); do ((s > warmup)) && due+=($((s * 1000))); done
next_cycle=$t0
i=0
while now=$(now_ms); ((now < end)); do
  if ((i < ${#due[@]} && now - t0 >= due[i])); then
    if ((i)); then sample ''; else sample warm-up; fi
    i=$((i + 1))
  elif ((now >= next_cycle)); then
    if menu_cycle $((menus % 2 ? 3 : 1)); then
      menus=$((menus + 1))
    else
      missed=$((missed + 1))
      vm_kib VmRSS >/dev/null 2>&1 || e2e_die "Project1 ended after $menus menus (see $E2E_OUT/program.log)"
    fi
    next_cycle=$((next_cycle + cycle * 1000))
  else
    # Pace the run: sleep until the next menu, sample or the end.
    wake=$next_cycle
    ((end < wake)) && wake=$end
    ((i < ${#due[@]} && t0 + due[i] < wake)) && wake=$((t0 + due[i]))
    ms=$((wake - now))
    sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
  fi
done
sample end

echo "soak: ${duration} s, a menu every ${cycle} s ($menus opened and closed, $missed failed) (Xvfb + openbox + trayer):"
printf '  %6s %12s %14s %7s\n' "s" "VmRSS KiB" "RssAnon KiB" "menus"
for row in "${series[@]}"; do
  read -r s rss anon n label <<<"$row"
  printf '  %6d %12d %14d %7d  %s\n' "$s" "$rss" "$anon" "$n" "$label"
done
read -r _ warm_rss _ <<<"${series[1]}"
read -r _ end_rss _ <<<"${series[-1]}"
growth=$((end_rss - warm_rss))
if ((growth < flat)); then verdict="stayed flat (below $flat KiB)"; else verdict="grew ($flat KiB or more)"; fi
echo "  growth from the warm-up sample to the end: $growth KiB: $verdict"
((menus > 0)) || { echo "soak: no menu opened"; exit 1; }
