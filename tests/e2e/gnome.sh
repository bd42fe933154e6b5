#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The program on GNOME Shell 43 (Wayland, headless; the program through
# XWayland), inside a private session bus, as an unprivileged user. The shell
# starts once, with the AppIndicator extension: started again and again, the
# program's item is registered and stays so, shows in the top bar and animates;
# its menu runs Hide, Show and Exit; the shell logs nothing about it. Then the
# extension is turned off, and there is no tray at all: the form still shows,
# and a right press on its picture opens the popup menu, whose Exit ends the
# program.
# Started without --backend, the program takes X11 there (mutter offers no layer
# shell): the shell manages its form as an XWayland window, with the X11 back
# end's pixels inside its outline (the reference is taken first, on an Xvfb) and
# the desktop outside it. With --backend wayland it is an xdg_toplevel of the
# form's size wherever mutter places it (found by what changed on the desktop),
# without a title bar or a shadow, with the same pixels inside its outline and the
# desktop outside it; Exit from its item's menu ends it with status 0.
# P1_E2E_STARTS sets how many starts follow the first (4).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
# shellcheck source-path=SCRIPTDIR source=desktops_lib.sh
source "$E2E_LIB_DIR/desktops_lib.sh"
# shellcheck source-path=SCRIPTDIR source=wayland_lib.sh
source "$E2E_LIB_DIR/wayland_lib.sh"

sni_need dbus-run-session dbus-daemon gdbus gsettings gnome-shell gnome-extensions Xwayland xdotool pgrep \
  Xvfb import convert compare
[[ -d /usr/share/gnome-shell/extensions/$GNOME_APPINDICATOR ]] ||
  { echo "skipped: no AppIndicator extension (scripts/deps e2e-desktops)"; exit 77; }
/usr/bin/python3 -c 'import gi' 2>/dev/null || { echo "skipped: no python3-gi (scripts/deps e2e-desktops)"; exit 77; }
DESK_PASS_ENV="P1_E2E_STARTS"
desk_as_user "$@"
sni_private_bus "$@"

desk_begin
wl_reference  # on an Xvfb of its own, before the shell's XWayland takes DISPLAY
e2e_stop "$E2E_XVFB_PID"
desk_start_gnome --appindicator
# The shell opens the overview as it starts; windows are looked at on the desktop.
gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
  --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null || true

# The right part of the top bar, where the extension puts its icons (the clock,
# in the middle, stays out).
grab_bar() { desk_gnome_shot "$1" 880 0 400 32; }
empty=$E2E_TMP/empty.png
desk_settle grab_bar "$empty" 20 || e2e_die "the top bar did not settle (or no screenshot from the shell)"
# The whole desktop, empty: below the top bar it stays so.
bare=$E2E_TMP/bare-desktop.png
desk_gnome_shot "$bare" || e2e_die "no screenshot from the shell"
gnome_grab() { desk_gnome_shot "$5" "$1" "$2" "$3" "$4"; }

# shell_lists KIND: the shell manages a window titled $P1_TITLE of a KIND client
# (x11: through XWayland) whose frame is the form's size: mutter added no title bar.
shell_lists() {
  local end=$((SECONDS + 5)) list
  while :; do
    list=$(desk_gnome_windows) && grep -qxF "$1 $WL_W $WL_H $P1_TITLE" <<<"$list" && return 0
    ((SECONDS < end)) || { printf 'the shell lists:\n%s\n' "${list:-nothing}"; return 1; }
    sleep 0.2
  done
}

mark=$(desk_log_mark)
e2e_start_program
NAME=$(sni_name "$P1_PID")
e2e_check "without --backend it takes X11: the shell manages its form through XWayland" shell_lists x11
e2e_check "registers with the watcher and stays" desk_kept "$NAME" "$mark"
e2e_check "shows in the top bar and animates" desk_shows_and_animates grab_bar "$empty" "$E2E_OUT/top-bar.png"
e2e_check "the menu's layout carries the popup's items" sni_layout_has_labels "$NAME"
e2e_check "Hide from the extension's menu unmaps the form" desk_hide_unmaps "$NAME"
e2e_check "Show from the extension's menu maps it again" desk_show_maps "$NAME"
xp wait-quiet "$P1_WIN" 300 3000 >/dev/null || true
desk_gnome_shot "$E2E_OUT/desktop.png" || true
e2e_check "the X11 form shows at 323,282 with the same pixels inside its outline as on Xvfb" wl_form_shown gnome_grab 323 282 5
# Its window has alpha: mutter draws no shadow for it, and the desktop shows around the outline.
convert "$bare" -crop "${WL_W}x${WL_H}+323+282" +repage "$E2E_TMP/x11-behind.png"
e2e_check "the desktop shows outside the X11 form's outline" wl_behind_shows gnome_grab 323 282 "$E2E_TMP/x11-behind.png"
e2e_check "Exit from the extension's menu ends the program with status 0" desk_exit_ends "$NAME"
e2e_check "the top bar is as before once the item has gone" sni_wait_like grab_bar "$empty" 10

# ---- the native Wayland path: an xdg_toplevel, where mutter likes ----------------

# native_placed: until what differs from the empty desktop below the top bar (the clock
# and the item change there) is the outline's bounding box; sets WX WY, the form's
# place. A title bar or a shadow would make the box larger.
read -r rl rt rr rb < <(wl_region_box) || e2e_die "the region is empty"
WX='' WY=''
native_placed() {
  local shot=$E2E_OUT/wayland-desktop.png box='' end=$((SECONDS + 15)) bar=32
  while :; do
    if desk_gnome_shot "$shot"; then
      # %@ is the box -trim would keep: what is not black in the difference.
      box=$(convert "$bare" "$shot" -alpha off -compose difference -composite -crop +0+$bar +repage \
        -bordercolor black -border 1 -format '%@' info:)
      if [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] &&
        ((BASH_REMATCH[1] == rr - rl && BASH_REMATCH[2] == rb - rt)); then
        WX=$((BASH_REMATCH[3] - 1 - rl)) WY=$((BASH_REMATCH[4] - 1 + bar - rt))
        echo "placed at $WX,$WY"
        return 0
      fi
    fi
    ((SECONDS < end)) || { echo "no outline-sized change on the desktop (what changed: ${box:-none}; see $shot)"; return 1; }
    sleep 0.2
  done
}

native_icon_shows() {
  local end=$((SECONDS + 15))
  until grab_bar "$E2E_OUT/wayland-top-bar.png" && sni_differs "$empty" "$E2E_OUT/wayland-top-bar.png" >/dev/null; do
    ((SECONDS < end)) || { echo "nothing appeared in the top bar"; return 1; }
    sleep 0.2
  done
}

mark=$(desk_log_mark)
e2e_spawn P1_PID wayland-program "$P1_PROGRAM" --backend wayland
NAME=$(sni_name "$P1_PID")
e2e_check "with --backend wayland it shows, and only its outline's box changed on the desktop" native_placed
e2e_check "the shell manages it as a Wayland window of the form's size" shell_lists wayland
if [[ -n $WX ]]; then
  convert "$bare" -crop "${WL_W}x${WL_H}+$WX+$WY" +repage "$E2E_TMP/behind.png"
  e2e_check "it has the X11 back end's pixels inside its outline" wl_form_shown gnome_grab "$WX" "$WY" 5
  e2e_check "the desktop shows outside the outline" wl_behind_shows gnome_grab "$WX" "$WY" "$E2E_TMP/behind.png"
  desk_gnome_shot "$E2E_OUT/wayland-desktop.png" || true  # drawn in full now, not fading in
fi
# Kept as the X11 run's is: an item that goes within a second or two of registering
# has the extension log that it could not read it.
e2e_check "its item registers with the watcher and stays" desk_kept "$NAME" "$mark"
e2e_check "its icon shows in the top bar" native_icon_shows
e2e_check "Exit from its item's menu ends it with status 0" desk_exit_ends "$NAME"
e2e_check "started ${P1_E2E_STARTS:-4} times more, the item is kept each time" desk_starts "${P1_E2E_STARTS:-4}"
quiet_log() {
  local lines
  lines=$(grep -E "StatusNotifierItem-[0-9]+-1|Project1|UnknownProperty|Argument two" "$E2E_OUT/gnome-shell.log" || true)
  [[ -z $lines ]] || { printf 'the shell logged:\n%s\n' "$(head -n 5 <<<"$lines")"; return 1; }
}
e2e_check "the shell's log names none of the items and no unknown property" quiet_log

# ---- without the extension: no tray at all ----------------------------------------

gnome-extensions disable "$GNOME_APPINDICATOR"
end=$((SECONDS + 15))
while sni_wait_bus_name org.kde.StatusNotifierWatcher 0; do
  ((SECONDS < end)) || e2e_die "the watcher stayed after the extension was turned off"
  sleep 0.2
done

e2e_start_program
region=$WL_REGION
# shellcheck source-path=SCRIPTDIR source=form_checks.sh
source "$E2E_LIB_DIR/form_checks.sh"
read -r gx gy < <(pick_grab_point) || e2e_die "no point on the picture"

form_shows_without_tray() {
  xp wait-quiet "$P1_WIN" 300 5000 >/dev/null || true
  desk_gnome_shot "$E2E_OUT/no-tray.png"
  # XEmbed is what the program falls back to; GNOME has no such tray either.
  if xp wait-tray 500 >/dev/null 2>&1; then
    echo "an XEmbed tray is there"
    return 1
  fi
}

# The popup menu from a right press on the picture, at the pointer; its Exit ends
# the program.
ornament_menu_exits() {
  local x0 y0 x y open line mx my
  read -r x0 y0 _ < <(xp geometry "$P1_WIN")
  x=$((x0 + gx)) y=$((y0 + gy))
  open=$(xp overrides | tr '\n' ' ')
  e2e_click 3 "$x" "$y"
  # shellcheck disable=SC2086  # a list of ids
  line=$(xp wait-override 3000 40 -- $open) || { echo "no popup menu after a right press on the picture"; return 1; }
  read -r MENU_WIN mx my _ <<<"$line"
  xp wait-quiet "$MENU_WIN" 200 2000 >/dev/null || true
  desk_gnome_shot "$E2E_OUT/ornament-menu.png"
  ((mx >= x - 10 && mx <= x + 10 && my >= y - 10 && my <= y + 10)) ||
    { echo "the menu opened at $mx,$my, the press was at $x,$y"; return 1; }
  e2e_keys End Return
  e2e_program_exits 20
}

e2e_check "without the extension the form shows and no tray is there" form_shows_without_tray
e2e_check "a right press on the picture opens the menu, whose Exit ends the program" ornament_menu_exits
e2e_finish
