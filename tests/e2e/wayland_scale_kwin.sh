#!/usr/bin/env bash
# The native Wayland back end at a fractional scale: KDE Plasma 5.27's KWin
# (kwin_wayland --virtual, no panel) with one output of 1024x768 units at scale 1.5
# (1536x1152 pixels), inside a private session bus. KWin offers fractional scales
# (wp_fractional_scale_v1) and viewports. The back end's monitor is 1024x768 at
# 1.5 (not wl_output's 2). A window that presents device pixels at its scale
# (tests/e2e/scaleprobe.cpp) is 603x456 pixels from its first frame: its buffer
# is that size, shown at 402x304 units through a viewport at buffer scale 1, and
# KWin shows it one for one at 323,282 (screenshots in the output's own pixels),
# what lies behind outside its region. Its menu, opened without a press (through
# the catcher), is placed in units and drawn at 1.5: a buffer of its units' device
# pixels, shown through a viewport; on the screen its frame is that many pixels.
# The program itself has a 603x456 buffer shown at 402x304 units.
# Screenshots come through KWin's ScreenShot2 D-Bus interface (kwin_screenshot.py).
# KWin refuses root: as root, the script runs itself as an unprivileged user it
# creates (p1-e2e).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
# shellcheck source-path=SCRIPTDIR source=desktops_lib.sh
source "$E2E_LIB_DIR/desktops_lib.sh"

sni_need dbus-run-session gdbus kwin_wayland convert compare identify
/usr/bin/python3 -c 'import gi; gi.require_version("Gio", "2.0"); from gi.repository import Gio' 2>/dev/null ||
  { echo "skipped: no GLib for Python (scripts/deps e2e-kde)"; exit 77; }
PROBE=$P1_BIN_DIR/scaleprobe MONITORS=$P1_BIN_DIR/monitors
[[ -x $PROBE && -x $MONITORS ]] || { echo "skipped: no $PROBE or $MONITORS (the build has no Linux back ends)"; exit 77; }
desk_as_user "$@"
sni_private_bus "$@"

desk_begin
X0=323 Y0=282 W=402 H=304
unset DISPLAY

# ---- the compositor ------------------------------------------------------------
# Debian's kwin_wayland carries file capabilities, which a container refuses to
# exec: a copy has none.
cp /usr/bin/kwin_wayland "$E2E_TMP/kwin_wayland"
e2e_spawn E2E_WM_PID kwin_wayland env KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
  "$E2E_TMP/kwin_wayland" --virtual --width 1024 --height 768 --scale 1.5 --socket wayland-p1 \
  --no-lockscreen --no-global-shortcuts --no-kactivities
sni_wait_bus_name org.kde.KWin.ScreenShot2 30 || e2e_die "kwin_wayland did not start (see $E2E_OUT/kwin_wayland.log)"
[[ -S $XDG_RUNTIME_DIR/wayland-p1 ]] || e2e_die "kwin_wayland made no socket wayland-p1"
export WAYLAND_DISPLAY=wayland-p1

# shot X Y W H FILE: that part of the layout (units), in the output's own pixels.
shot() { /usr/bin/python3 "$E2E_LIB_DIR/kwin_screenshot.py" "$5" "$1" "$2" "$3" "$4" native; }
before=$E2E_TMP/before.png
shot $X0 $Y0 $W $H "$before" || e2e_die "no screenshot from KWin (see $E2E_OUT/kwin_wayland.log)"

# ---- the monitors ----------------------------------------------------------------
e2e_spawn MONITORS_PID monitors "$MONITORS" wayland
monitor_is_fractional() {
  local end=$((SECONDS + 10))
  until grep -q -- '--' "$E2E_OUT/monitors.log" 2>/dev/null; do
    ((SECONDS < end)) || { echo "the monitors tool told nothing (see $E2E_OUT/monitors.log)"; return 1; }
    sleep 0.1
  done
  grep -qE '^[^ ]+ 0 0 1024 768 1.5$' "$E2E_OUT/monitors.log" ||
    { echo "the monitors: $(tr '\n' ' ' <"$E2E_OUT/monitors.log")"; return 1; }
}
e2e_check "the back end's monitor is 1024x768 at scale 1.5" monitor_is_fractional
e2e_stop "$MONITORS_PID"

# ---- the probe ----------------------------------------------------------------------
e2e_spawn PROBE_PID probe env WAYLAND_DEBUG=1 "$PROBE" wayland "$E2E_OUT" menu
LOG=$E2E_OUT/probe.log
# requests PATTERN: the requests of the log matching PATTERN, ids and times left out.
requests() { grep -- ' -> ' "$LOG" | sed -E 's/^\[[0-9. ]+\] *-> //; s/@[0-9]+//g' | grep -E -- "$1" || true; }
# logged PATTERN SECONDS: until the log has a request matching PATTERN.
logged() {
  local end=$((SECONDS + $2))
  until [[ -n $(requests "$1") ]]; do
    ((SECONDS < end)) || { echo "no request like '$1' (see $LOG)"; return 1; }
    sleep 0.1
  done
}

probe_buffer() {
  local end=$((SECONDS + 20))
  until grep -qx 'scale 1.5 603 456' "$LOG"; do
    ((SECONDS < end)) || { echo "the probe did not present at 1.5 (see $LOG)"; return 1; }
    sleep 0.1
  done
  logged 'wp_viewport\.set_destination\(402, 304\)' 5 || return 1
  [[ $(grep -c '^scale ' "$LOG") == 1 ]] || { echo "the probe presented more than once: $(grep '^scale ' "$LOG" | tr '\n' ' ')"; return 1; }
  local buffers
  buffers=$(requests 'wl_shm_pool\.create_buffer\(new id wl_buffer, 0, [0-9]+, [0-9]+' | head -n 2)
  [[ $buffers == "wl_shm_pool.create_buffer(new id wl_buffer, 0, 603, 456, 2412, 0)"$'\n'"wl_shm_pool.create_buffer(new id wl_buffer, 0, 603, 456, 2412, 0)" ]] ||
    { echo "its first buffers: $buffers"; return 1; }
  [[ -z $(requests 'wl_surface\.set_buffer_scale') ]] || { echo "it set a buffer scale: $(requests 'set_buffer_scale')"; return 1; }
}

probe_shows() {
  local end=$((SECONDS + 10)) got=$E2E_TMP/probe.png want=$E2E_TMP/probe-want.png
  local outside=$E2E_TMP/probe-outside.png
  convert "$E2E_OUT/probe-1.5.ppm" "$E2E_OUT/probe-1.5.pgm" -compose multiply -composite "$want"
  convert "$E2E_OUT/probe-1.5.pgm" -negate "$outside"
  e2e_masked "$before" "$outside" "$E2E_TMP/behind-out.png"
  while :; do
    if shot $X0 $Y0 $W $H "$got"; then
      e2e_masked "$got" "$E2E_OUT/probe-1.5.pgm" "$E2E_TMP/probe-in.png"
      e2e_masked "$got" "$outside" "$E2E_TMP/probe-out.png"
      e2e_same_pixels "$E2E_TMP/probe-in.png" "$want" &&
        e2e_same_pixels "$E2E_TMP/probe-out.png" "$E2E_TMP/behind-out.png" && return 0
    fi
    ((SECONDS < end)) || { cp "$got" "$E2E_OUT/probe-at-1.5.png"; echo "KWin does not show the probe's pixels one for one (see $E2E_OUT/probe-at-1.5.png)"; return 1; }
    sleep 0.2
  done
}

# The menu: its size in units from its positioner, its buffer ToDevice of them.
probe_menu() {
  local size w h dw dh box end=$((SECONDS + 10))
  logged 'xdg_positioner\.set_size' 10 || return 1
  size=$(requests 'xdg_positioner\.set_size' | tail -n 1)
  [[ $size =~ set_size\(([0-9]+),\ ([0-9]+)\) ]] || { echo "no size in '$size'"; return 1; }
  w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]}
  dw=$(((w * 3 + 1) / 2)) dh=$(((h * 3 + 1) / 2))  # lround(units * 1.5)
  logged "wl_shm_pool\\.create_buffer\\(new id wl_buffer, 0, $dw, $dh, $((dw * 4)), 0\\)" 5 || return 1
  logged "wp_viewport\\.set_destination\\($w, $h\\)" 5 || return 1
  # Its frame (#979797) on the screen: dw x dh pixels, at 700,100 in units.
  until shot 690 90 200 140 "$E2E_TMP/menu.png" &&
    box=$(convert "$E2E_TMP/menu.png" -alpha off -fill black +opaque '#979797' -format '%@' info: 2>/dev/null) &&
    [[ $box == "${dw}x${dh}+15+15" ]]; do
    ((SECONDS < end)) || { cp "$E2E_TMP/menu.png" "$E2E_OUT/menu-1.5.png"; echo "the menu's frame: $box, want ${dw}x${dh}+15+15 (see $E2E_OUT/menu-1.5.png)"; return 1; }
    sleep 0.2
  done
  cp "$E2E_TMP/menu.png" "$E2E_OUT/menu-1.5.png"
  echo "the menu: ${w}x$h units, ${dw}x$dh pixels"
}

e2e_check "the probe's first frame is at 1.5: a 603x456 buffer through a 402x304 viewport" probe_buffer
e2e_check "KWin shows its pixels one for one at 323,282, what lies behind outside its region" probe_shows
e2e_check "its menu is placed in units and drawn at 1.5, its frame that many pixels on the screen" probe_menu
e2e_stop "$PROBE_PID"

# ---- the program ---------------------------------------------------------------------
e2e_spawn P1_PID program env WAYLAND_DEBUG=1 "$P1_PROGRAM"
LOG=$E2E_OUT/program.log
program_buffer() {
  logged 'wp_viewport\.set_destination\(402, 304\)' 20 || return 1
  logged 'wl_shm_pool\.create_buffer\(new id wl_buffer, 0, 603, 456, 2412, 0\)' 5 || return 1
  shot $X0 $Y0 $W $H "$E2E_OUT/form-1.5.png"
}
e2e_check "the program's form has a 603x456 buffer shown at 402x304 units" program_buffer
e2e_finish
