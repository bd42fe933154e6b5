#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# Project1.exe kept where it can be reached under Wine. On the X screen with
# trayer's panel along the bottom (its strut makes openbox's work area, which Wine
# passes on as the monitor's), a form placed over the panel comes up above it. In
# a 640 x 480 virtual desktop (wine explorer /desktop) the form at its designed
# place (323,282) comes up inside the desktop. Wine's own taskbar there is not in
# the work area that a running program sees (it shows after the program starts,
# and Wine tells of no change), so the form may cover it.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$here/../lib.sh"
# shellcheck source-path=SCRIPTDIR source=wine.sh
source "$here/wine.sh"

wine_start --tray
"$P1_BIN_DIR/formconv" "$P1_FORM" "$E2E_TMP/form.txt" >/dev/null || e2e_die "formconv could not read $P1_FORM"
sed -E -e 's/^  Left = -?[0-9]+$/  Left = 100/' -e 's/^  Top = -?[0-9]+$/  Top = 710/' "$E2E_TMP/form.txt" \
  >"$E2E_TMP/over-the-panel.txt"

above_the_panel() {
  local win got
  e2e_spawn P1_PID program wine "$P1_EXE" --form "$(winepath -w "$E2E_TMP/over-the-panel.txt")"
  win=$(xp wait-map Form1 60000) || { echo "the form did not appear (see $E2E_OUT/program.log)"; return 1; }
  got=$(xp geometry "$win")
  [[ $got == "100 696 402 304" ]] || { echo "the form is at $got, not above the panel (work area 1280x1000)"; return 1; }
}

# FIELD of `xwininfo -id WIN`, e.g. "Relative upper-left X".
xwininfo_field() { xwininfo -id "$1" | awk -F': *' -v f="  $2" '$1 == f { print $2 }'; }

inside_the_virtual_desktop() {
  local end=$((SECONDS + 60)) form got
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  e2e_spawn P1_PID desktop wine explorer /desktop=p1small,640x480 "$P1_EXE" --place designed
  until form=$(xwininfo -root -tree | awk '/"Form1": \("project1.exe"/ { print $1; exit }') && [[ -n $form ]]; do
    ((SECONDS < end)) || { echo "no form in the virtual desktop (see $E2E_OUT/desktop.log)"; return 1; }
    sleep 0.5
  done
  xp wait-quiet "$form" 300 5000 >/dev/null || true
  e2e_screenshot virtual-desktop
  got="$(xwininfo_field "$form" "Relative upper-left X") $(xwininfo_field "$form" "Relative upper-left Y")"
  got+=" $(xwininfo_field "$form" Width) $(xwininfo_field "$form" Height)"
  [[ $got == "238 176 402 304" ]] || { echo "the form is at $got in the desktop, not inside its 640x480"; return 1; }
}

e2e_check "a form placed over the panel comes up above it" above_the_panel
e2e_check "the form comes up inside a 640x480 virtual desktop" inside_the_virtual_desktop
e2e_finish
