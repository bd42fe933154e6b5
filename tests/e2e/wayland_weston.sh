#!/usr/bin/env bash
# The program on its native Wayland back end under weston 10 (headless, pixman),
# which has no layer shell: the form is an xdg_toplevel wherever weston's desktop
# shell places it (found in the screenshot by the outline's bounding box), with
# the same pixels inside its outline as the X11 back end shows on Xvfb (the
# reference is taken first) and weston's background outside it, at the form's
# size; Exit from the item's menu leaves status 0. The item's watcher and host
# (status-notifier-watcher, gtk-sni-tray-standalone) are on the Xvfb, all in a
# private session bus.
# weston's screenshooter answers any client only when weston runs with --debug.
# weston refuses root: as root, the script runs itself as an unprivileged user it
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

sni_need dbus-run-session gdbus weston weston-screenshooter status-notifier-watcher gtk-sni-tray-standalone Xvfb \
  import convert compare
desk_as_user "$@"
sni_private_bus "$@"

desk_begin
SW=1024 SH=768 BACK=336699

# ---- the reference: what the X11 back end shows, and the region ----------------
wl_reference
wl_sni_host  # on the Xvfb: weston has no tray
unset DISPLAY

# ---- the desktop -------------------------------------------------------------
# The desktop shell's background in one colour, without its panel.
cat >"$E2E_TMP/weston.ini" <<INI
[core]
idle-time=0
[shell]
background-color=0xff$BACK
panel-position=none
locking=false
INI
e2e_spawn WESTON_PID weston weston --backend=headless-backend.so --use-pixman --width=$SW --height=$SH \
  --socket=wayland-p1 --debug --config="$E2E_TMP/weston.ini"
export WAYLAND_DISPLAY=wayland-p1

# weston_shot X Y W H FILE: that part of the screen. The screenshooter writes the
# whole screen to a file of its own naming in the current folder.
shots=$E2E_TMP/shots
mkdir -p "$shots"
weston_shot() {
  local file
  rm -f "$shots"/*.png
  (cd "$shots" && weston-screenshooter) >>"$E2E_OUT/screenshooter.log" 2>&1 || return 1
  file=$(compgen -G "$shots/*.png" | head -n 1) || return 1
  convert "$file" -crop "${3}x${4}+$1+$2" +repage "$5"
}

# Until the background covers the screen.
end=$((SECONDS + 30))
until [[ -S $XDG_RUNTIME_DIR/wayland-p1 ]] && weston_shot 0 0 $SW $SH "$E2E_TMP/empty.png" &&
  [[ $(convert "$E2E_TMP/empty.png" -unique-colors -format '%w %[hex:p{0,0}]' info:) == "1 $BACK" ]]; do
  ((SECONDS < end)) || e2e_die "weston showed no background (see $E2E_OUT/weston.log)"
  sleep 0.3
done

e2e_spawn P1_PID program "$P1_PROGRAM" --backend wayland
NAME=$(sni_name "$P1_PID")

# The form's place: where the screen's bounding box of what is not background
# has the region's box (and its size).
read -r rl rt rr rb < <(wl_region_box) || e2e_die "the region is empty"
X='' Y=''
placed() {
  local shot=$E2E_TMP/placed.png box end=$((SECONDS + 20)) w h x y
  while :; do
    if weston_shot 0 0 $SW $SH "$shot"; then
      # %@ is the box -trim would keep: what differs from the corners' colour.
      box=$(convert "$shot" -bordercolor "#$BACK" -border 1 -format '%@' info:)
      if [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
        w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=$((BASH_REMATCH[3] - 1)) y=$((BASH_REMATCH[4] - 1))
        if ((w == rr - rl && h == rb - rt)); then
          X=$((x - rl)) Y=$((y - rt))
          cp "$shot" "$E2E_OUT/desktop.png"
          echo "placed at $X,$Y"
          return 0
        fi
      fi
    fi
    ((SECONDS < end)) || {
      cp "$shot" "$E2E_OUT/desktop.png"
      echo "no form-sized outline on the screen (what is not background: ${box:-none}; see $E2E_OUT/desktop.png)"
      return 1
    }
    sleep 0.3
  done
}

e2e_check "shows as a window of the outline's size" placed
if [[ -n $X ]]; then
  convert "$E2E_TMP/empty.png" -crop "${WL_W}x${WL_H}+$X+$Y" +repage "$E2E_TMP/behind.png"
  e2e_check "it has the X11 back end's pixels inside its outline" wl_form_shown weston_shot "$X" "$Y" 5
  e2e_check "weston's background shows outside the outline" wl_behind_shows weston_shot "$X" "$Y" "$E2E_TMP/behind.png"
fi
e2e_check "the item registers with the watcher" sni_wait_registered "$NAME" yes 10
e2e_check "Exit from the item's menu ends the program with status 0" desk_exit_ends "$NAME"
e2e_finish
