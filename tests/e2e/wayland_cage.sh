#!/usr/bin/env bash
# The program on cage 0.1 (a kiosk compositor: xdg-shell only, no layer shell, no
# tray, XWayland for X clients), headless, inside a private session bus. The
# item's watcher and host (status-notifier-watcher, gtk-sni-tray-standalone) are
# on an Xvfb, as cage has no tray.
# Started as cage starts its clients (WAYLAND_DISPLAY and DISPLAY, cage's XWayland,
# both set), the program takes X11; with --backend wayland the form is an
# xdg_toplevel. Either way cage maximizes its windows, the form keeps its fixed
# size and shows at the output's top-left corner, with the X11 back end's pixels
# inside its outline (the reference is taken first, on the Xvfb) and cage's black
# outside it; on the X11 path the picture is often incomplete, which reports an
# expected failure (P1_E2E_STRICT=1 counts it). On the Wayland path its item
# registers, and Exit from its menu ends the program with status 0.
# cage refuses root: as root, the script runs itself as an unprivileged user it
# creates (p1-e2e).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
# shellcheck source-path=SCRIPTDIR source=desktops_lib.sh
source "$E2E_LIB_DIR/desktops_lib.sh"
# shellcheck source-path=SCRIPTDIR source=wayland_lib.sh
source "$E2E_LIB_DIR/wayland_lib.sh"

DESK_PASS_ENV="P1_E2E_STRICT"
sni_need dbus-run-session gdbus cage grim pgrep status-notifier-watcher gtk-sni-tray-standalone Xvfb import convert \
  compare
desk_as_user "$@"
sni_private_bus "$@"

desk_begin
SW=1280 SH=720  # the headless output's size

# ---- the reference: what the X11 back end shows, and the region ----------------
wl_reference
wl_sni_host  # on the Xvfb: cage has no tray
unset DISPLAY

# ---- the kiosk -------------------------------------------------------------------
# Its one client only says which X display cage gave it and waits; the program
# comes as another client, so that the test has its status.
# shellcheck disable=SC2016  # the client's own variables
e2e_spawn CAGE_PID cage env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  cage -- sh -c 'echo "$DISPLAY" >"$XDG_RUNTIME_DIR/cage-display" && exec sleep 3600'
end=$((SECONDS + 30))
until [[ -s $XDG_RUNTIME_DIR/cage-display && -S $XDG_RUNTIME_DIR/wayland-0 ]]; do
  ((SECONDS < end)) || e2e_die "cage did not start (see $E2E_OUT/cage.log)"
  sleep 0.2
done
export WAYLAND_DISPLAY=wayland-0
CAGE_DISPLAY=$(<"$XDG_RUNTIME_DIR/cage-display")
cage_shot() { grim -g "$1,$2 ${3}x$4" "$5"; }
black=$E2E_TMP/black.png
convert -size ${SW}x$SH xc:black "$black"
wl_settled cage_shot 0 0 $SW $SH "$E2E_TMP/empty.png" 10 || e2e_die "no screenshot from cage"
e2e_same_pixels "$E2E_TMP/empty.png" "$black" || e2e_die "cage's empty output is not black"

# The form's place: the bounding box of what is not black is the region's.
read -r rl rt rr rb < <(wl_region_box) || e2e_die "the region is empty"
convert "$black" -crop "${WL_W}x${WL_H}+0+0" +repage "$E2E_TMP/behind.png"
X='' Y=''
# placed NAME: the form shows at its own size at the output's top-left corner
# (the screenshot in NAME.png).
placed() {
  local shot=$E2E_TMP/placed.png box='' end=$((SECONDS + 20))
  while :; do
    if cage_shot 0 0 $SW $SH "$shot"; then
      box=$(convert "$shot" -alpha off -bordercolor black -border 1 -format '%@' info:)
      if [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] &&
        ((BASH_REMATCH[1] == rr - rl && BASH_REMATCH[2] == rb - rt)); then
        X=$((BASH_REMATCH[3] - 1 - rl)) Y=$((BASH_REMATCH[4] - 1 - rt))
        cp "$shot" "$E2E_OUT/$1.png"
        ((X == 0 && Y == 0)) || { echo "placed at $X,$Y"; return 1; }
        return 0
      fi
    fi
    ((SECONDS < end)) || {
      cp "$shot" "$E2E_OUT/$1.png"
      echo "no outline-sized picture on the output (what is not black: ${box:-none}; see $E2E_OUT/$1.png)"
      return 1
    }
    sleep 0.3
  done
}

# shows_form PATH [UNTIL]: placed, with the X11 back end's pixels inside its outline
# and cage's black outside it; with UNTIL, the placing is expected to fail until then.
shows_form() {
  X='' Y=''
  local what="$1: it shows at its own size at the output's top-left corner"
  if [[ -n ${2:-} ]]; then desk_check_pending "$2" "$what" placed "$1"; else e2e_check "$what" placed "$1"; fi
  [[ -n $X ]] || return 0
  e2e_check "$1: it has the X11 back end's pixels inside its outline" wl_form_shown cage_shot "$X" "$Y" 5
  e2e_check "$1: cage's black shows outside the outline" wl_behind_shows cage_shot "$X" "$Y" "$E2E_TMP/behind.png"
}

# ---- started as cage starts its clients: X11, through cage's XWayland -------------
# The X window shows now that it is made at its size, but on cage's headless output
# its picture is often only the first band the program drew.
e2e_spawn P1_PID x11-program env DISPLAY="$CAGE_DISPLAY" "$P1_PROGRAM"
shows_form x11 "the whole picture shows on cage's XWayland"
e2e_stop_program
wl_settled cage_shot 0 0 $SW $SH "$E2E_TMP/after-x11.png" 10 || true

# ---- the native Wayland path --------------------------------------------------------
e2e_spawn P1_PID program "$P1_PROGRAM" --backend wayland
NAME=$(sni_name "$P1_PID")
shows_form wayland
e2e_check "the item registers with the watcher" sni_wait_registered "$NAME" yes 10
e2e_check "Exit from the item's menu ends the program with status 0" desk_exit_ends "$NAME"
# cage ends with its client (a signal makes it abort).
if child=$(pgrep -P "$CAGE_PID" -x sleep); then
  kill "$child"
  e2e_wait_pid "$CAGE_PID" 10 >/dev/null || true
fi
e2e_finish
