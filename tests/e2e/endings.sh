#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# Every way the program ends, ends cleanly: the X server killed under it (with
# trayer's XEmbed tray, with none, and with its StatusNotifierItem in a host) ends
# it with status 1 and one line naming the display; the Wayland compositor (a
# headless sway, a pointer and a keyboard on its seat) killed while the program's
# popup menu is open ends it with status 1 and one line naming the compositor;
# SIGTERM, SIGINT and SIGHUP end it as Exit does: status 0, the item gone from the
# watcher; no ending leaves the instance's socket behind or prints anything else.
# Where neither display starts, the one line says why each did not.
# P1_PROGRAM names the program under test: the asan build's makes every finding of
# ASan or UBSan (printed) a failure. Runs inside a private session bus, as the
# unprivileged user p1-e2e when started as root (sway refuses root).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
# shellcheck source-path=SCRIPTDIR source=form_checks.sh
source "$E2E_LIB_DIR/form_checks.sh"

sni_need python3 dbus-run-session gdbus Xvfb openbox trayer status-notifier-watcher gtk-sni-tray-standalone sway swaymsg \
  jq grim convert
VPOINTER=$P1_BIN_DIR/vpointer
[[ -x $VPOINTER ]] || { echo "skipped: no $VPOINTER (the build found no libwayland-dev)"; exit 77; }
E2E_PASS_ENV="ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS"
e2e_as_user "$@"
sni_private_bus "$@"

# The sanitizers' settings are the program's: the helpers (xprobe, vpointer, formdump
# of a sanitized build) are not under test, and their leaks are not its findings.
# The leaks suppressed in the program (fontconfig's own) are none either: not listed.
P1_ASAN_OPTIONS=${ASAN_OPTIONS:-}
P1_LSAN_OPTIONS=print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}
export ASAN_OPTIONS=detect_leaks=0

e2e_begin "$XPROBE"
export XDG_RUNTIME_DIR=$E2E_TMP/run HOME=$E2E_TMP
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
region=$E2E_TMP/region
e2e_expected_region "$region" || e2e_die "formdump --region failed"
read -r gx gy < <(pick_grab_point) || e2e_die "no grab point in the region"
run=0  # each program's log is program-N.log

sockets() { find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'Project1-*.sock' | wc -l; }

# start [VAR=VALUE...]: the program, in that environment, its output in
# program-N.log; sets P1_PID and LOG. It starts with SIGINT's default handling, as
# a terminal's command does: a script's background command ignores SIGINT, and the
# program leaves a signal ignored as it found it.
start() {
  run=$((run + 1))
  LOG=$E2E_OUT/program-$run.log
  e2e_spawn P1_PID "program-$run" env ASAN_OPTIONS="$P1_ASAN_OPTIONS" LSAN_OPTIONS="$P1_LSAN_OPTIONS" "$@" python3 -c \
    'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' \
    "$P1_PROGRAM"
}

# start_x [--tray]: a fresh Xvfb with openbox (and trayer).
start_x() {
  rm -f "$E2E_TMP/displayfd"  # e2e_start_x's, from the server before
  e2e_start_x
  e2e_spawn E2E_WM_PID openbox openbox --sm-disable
  xp wait-wm 15000 || e2e_die "openbox did not manage windows (see $E2E_OUT/openbox.log)"
  if [[ ${1:-} == --tray ]]; then e2e_start_tray; fi
}
# stop_x: what start_x started, the server killed already or not.
stop_x() {
  e2e_stop_tray
  e2e_stop "$E2E_WM_PID"
  e2e_stop "$E2E_XVFB_PID"
  unset DISPLAY
}

# ends_with STATUS OUTPUT: the program ends within 15 s with STATUS, having printed
# OUTPUT (a bash pattern; '' for nothing) and nothing else, and its socket is gone.
ends_with() {
  local rc=0 out
  e2e_wait_pid "$P1_PID" 15 || rc=$?
  ((rc != 124)) || { echo "still running 15 s later"; return 1; }
  P1_PID=
  out=$(cat "$LOG")
  # shellcheck disable=SC2053  # a pattern
  [[ $out == $2 ]] || { printf 'it printed (want %s):\n%s\n' "${2:-nothing}" "$out" | head -n 40; return 1; }
  ((rc == $1)) || { echo "it ended with status $rc, want $1"; return 1; }
  (($(sockets) == 0)) || { echo "its instance socket is left: $(ls "$XDG_RUNTIME_DIR")"; return 1; }
}

# ---- the X server killed under it ------------------------------------------------

# x_killed [--tray]: on a fresh Xvfb with openbox (and trayer: the icon docks there),
# the X server is killed once the form shows.
x_killed() {
  start_x "$@"
  start
  P1_WIN=$(xp wait-map "$P1_TITLE" 15000 "$P1_PID") || { echo "the form did not appear"; return 1; }
  if [[ ${1:-} == --tray ]]; then e2e_tray_icon || { echo "no icon docked"; return 1; }; fi
  (($(sockets) == 1)) || { echo "$(sockets) instance sockets while it runs"; return 1; }
  local display=$DISPLAY
  kill -KILL "$E2E_XVFB_PID"
  ends_with 1 "Project1: lost the connection to the X display $display"
}

e2e_check "the X server killed: status 1 and one line, with no tray" x_killed
stop_x
e2e_check "the X server killed: status 1 and one line, with the icon in trayer" x_killed --tray
stop_x

# ---- signals, with the item in a host on a private bus --------------------------

start_x
e2e_spawn WATCHER_PID watcher status-notifier-watcher
sni_wait_bus_name org.kde.StatusNotifierWatcher 15 || e2e_die "the watcher did not start (see $E2E_OUT/watcher.log)"
e2e_spawn HOST_PID host gtk-sni-tray-standalone --top --color white --size 30
end=$((SECONDS + 20))
until gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered \
  2>/dev/null | grep -q true; do
  ((SECONDS < end)) || e2e_die "the host did not register (see $E2E_OUT/host.log)"
  sleep 0.2
done

# start_with_item: the program, once its form shows and its item is in the watcher;
# sets NAME.
start_with_item() {
  start
  P1_WIN=$(xp wait-map "$P1_TITLE" 15000 "$P1_PID") || { echo "the form did not appear"; return 1; }
  NAME=$(sni_name "$P1_PID")
  sni_wait_registered "$NAME" yes 15 || return 1
  (($(sockets) == 1)) || { echo "$(sockets) instance sockets while it runs"; return 1; }
}

# signal_ends SIGNAL: the signal ends it as Exit does.
signal_ends() {
  start_with_item || return 1
  kill "-$1" "$P1_PID"
  ends_with 0 '' || return 1
  sni_wait_registered "$NAME" no 10
}

for sig in TERM INT HUP; do
  e2e_check "SIG$sig: status 0, nothing printed, the socket and the item gone" signal_ends "$sig"
done

# The item's host goes with the server; the watcher stays on the bus.
x_killed_with_item() {
  start_with_item || return 1
  local display=$DISPLAY
  kill -KILL "$E2E_XVFB_PID"
  ends_with 1 "Project1: lost the connection to the X display $display" || return 1
  sni_wait_registered "$NAME" no 10
}
e2e_check "the X server killed: status 1 and one line, with the item in a host" x_killed_with_item
# Without a host the icon shows nowhere: on sway the menu opens from the picture.
e2e_stop "$HOST_PID"
e2e_stop "$WATCHER_PID"
stop_x

# ---- no display at all -------------------------------------------------------

neither_starts() {
  start WAYLAND_DISPLAY=p1-none DISPLAY=:p1-none
  ends_with 2 'Project1: no display: Wayland: *p1-none*; X11: *:p1-none*'
}
e2e_check "neither display starts: status 2 and one line with both reasons" neither_starts

# ---- the Wayland compositor killed while the popup menu is open -----------------

cat >"$E2E_TMP/sway.conf" <<'CONF'
output * resolution 1024x768 position 0 0 bg #336699 solid_color
xwayland disable
default_border none
CONF
e2e_start_sway "$E2E_TMP/sway.conf" || e2e_die "no sway"
e2e_spawn HOLDER_PID vpointer-holder "$VPOINTER" 1024x768 keyboard sleep 3600000
end=$((SECONDS + 30))
until swaymsg -t get_inputs | jq -e 'any(.[]; .type == "pointer") and any(.[]; .type == "keyboard")' >/dev/null; do
  ((SECONDS < end)) || e2e_die "the virtual devices did not appear (see $E2E_OUT/vpointer-holder.log)"
  sleep 0.2
done

# pixel_at X Y: the screen's pixel as rrggbb.
pixel_at() { grim -g "$1,$2 1x1" - | convert - -alpha off -format '%[hex:p{0,0}]' info: | tail -c 6; }
# wait_pixel X Y is|not RRGGBB SECONDS
wait_pixel() {
  local end=$((SECONDS + $5)) got
  while :; do
    got=$(pixel_at "$1" "$2")
    if [[ $3 == is && ${got,,} == "${4,,}" ]] || [[ $3 == not && ${got,,} != "${4,,}" ]]; then return 0; fi
    ((SECONDS < end)) || { echo "the pixel at $1,$2 is $got"; return 1; }
    sleep 0.2
  done
}

# The form is a layer surface at 323,282; a right press on its picture opens the
# menu, whose frame (#979797) runs along its top edge from the press point.
compositor_killed_under_menu() {
  local mx=$((323 + gx)) my=$((282 + gy)) name=$WAYLAND_DISPLAY
  start
  wait_pixel $mx $my not 336699 20 || { echo "the form did not show"; return 1; }
  "$VPOINTER" 1024x768 move $mx $my sleep 50 down right sleep 50 up right || return 1
  wait_pixel $((mx + 90)) $my is 979797 5 || { echo "the menu did not open"; return 1; }
  # shellcheck disable=SC2153  # e2e_start_sway sets it
  kill -KILL "$E2E_SWAY_PID"
  ends_with 1 "Project1: lost the connection to the Wayland compositor $name"
}
e2e_check "the Wayland compositor killed under the open menu: status 1 and one line" compositor_killed_under_menu
e2e_finish
