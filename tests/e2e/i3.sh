#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The main form under a tiling window manager (i3): it floats at its own size,
# with no border or title, at the form's place. i3 (4.22) places a window without
# decorations as if its default frame were around it: the form stands that far
# (border, and title below the border) to the lower right.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
for need in i3 i3-msg jq; do
  command -v "$need" >/dev/null || { echo "skipped: no $need (scripts/deps e2e-desktops)"; exit 77; }
done

e2e_begin "$XPROBE"
e2e_start_x
# i3 keeps its IPC socket in the runtime directory: one of our own.
export XDG_RUNTIME_DIR=$E2E_TMP
e2e_spawn E2E_WM_PID i3 i3 -c "$E2E_LIB_DIR/i3.conf"
xp wait-wm 15000 || e2e_die "i3 did not manage windows (see $E2E_OUT/i3.log)"
e2e_start_program
win=$P1_WIN

# The form's node in i3's tree: "floating rect-width rect-height border".
node() {
  i3-msg -t get_tree | jq -r --argjson w "$win" \
    '.. | objects | select(.window? == $w) | "\(.floating) \(.rect.width) \(.rect.height) \(.border)"'
}

floats_without_border() {
  local got end=$((SECONDS + 10))
  until got=$(node) && [[ $got == "user_on 402 304 none" || $got == "auto_on 402 304 none" ]]; do
    ((SECONDS < end)) || { echo "i3 has it as: ${got:-nothing}"; return 1; }
    sleep 0.2
  done
}

# shellcheck source-path=SCRIPTDIR source=form_checks.sh
source "$E2E_LIB_DIR/form_checks.sh"

e2e_check "floats at 402x304 with no border or title" floats_without_border
near_form_place() {
  local x y w h
  read -r x y w h < <(xp geometry "$win")
  ((x >= 323 && x <= 333 && y >= 282 && y <= 310 && w == 402 && h == 304)) ||
    { echo "geometry: $x $y $w $h, the form asks for 323 282 402 304"; return 1; }
}

e2e_check "stands at the form's place, offset by at most i3's frame" near_form_place
e2e_screenshot i3
e2e_finish
