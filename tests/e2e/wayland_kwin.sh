#!/usr/bin/env bash
# The program on its native Wayland back end in a KDE Plasma 5.27 session on
# Wayland: kwin_wayland --virtual (headless, 1024x768) with kded5 (the watcher)
# and plasmashell (one panel at the top with the system tray) as its Wayland
# clients, all in a private session bus. Started without naming a back end while
# DISPLAY names an X server as well, the program takes Wayland's layer shell. Its
# icon shows in plasmashell's system tray and animates, and the panel is as
# before once it has gone. The form is a layer surface at its place (323,282),
# above a maximized window, with the same pixels inside its outline as the X11
# back end shows on Xvfb (the reference is taken first) and the window behind
# showing through outside it; Hide and Show from the tray's menu take it away and
# bring it back there; Exit leaves status 0.
# Screenshots come through KWin's ScreenShot2 D-Bus interface (kwin_screenshot.py),
# which KWin started with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 answers for any
# caller. KWin refuses root: as root, the script runs itself as an unprivileged
# user it creates (p1-e2e).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
# shellcheck source-path=SCRIPTDIR source=desktops_lib.sh
source "$E2E_LIB_DIR/desktops_lib.sh"
# shellcheck source-path=SCRIPTDIR source=wayland_lib.sh
source "$E2E_LIB_DIR/wayland_lib.sh"

sni_need dbus-run-session gdbus kwin_wayland kded5 plasmashell Xvfb import convert compare
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk' 2>/dev/null ||
  { echo "skipped: no GTK 3 for Python (scripts/deps e2e-kde)"; exit 77; }
compgen -G "/usr/lib/*/libexec/kactivitymanagerd" >/dev/null ||
  { echo "skipped: no kactivitymanagerd (scripts/deps e2e-kde)"; exit 77; }
compgen -G "/usr/lib/*/qt5/plugins/platforms/libqwayland-generic.so" >/dev/null ||
  { echo "skipped: no Qt Wayland platform for plasmashell (scripts/deps e2e-kde)"; exit 77; }
desk_as_user "$@"
sni_private_bus "$@"

desk_begin
X0=323 Y0=282

# ---- the reference: what the X11 back end shows, and the region ----------------
wl_reference  # its Xvfb stays: the program is started with DISPLAY set as well

# ---- the desktop -------------------------------------------------------------
desk_start_kde_wayland

# kwin_shot X Y W H FILE: that part of the screen.
kwin_shot() { /usr/bin/python3 "$E2E_LIB_DIR/kwin_screenshot.py" "$5" "$1" "$2" "$3" "$4"; }
# The panel: 32 px across the top, the system tray at its left end.
grab_panel() { kwin_shot 0 0 1024 32 "$1"; }

# Behind the form: a maximized window of one colour.
BACK=3b7a4a
e2e_spawn BACKDROP_PID backdrop env GDK_BACKEND=wayland /usr/bin/python3 "$E2E_LIB_DIR/backdrop.py" $BACK
end=$((SECONDS + 20))
until kwin_shot 512 400 1 1 "$E2E_TMP/pixel.png" &&
  [[ $(convert "$E2E_TMP/pixel.png" -format '%[hex:p{0,0}]' info:) == "${BACK^^}" ]]; do
  ((SECONDS < end)) || e2e_die "the backdrop did not show (see $E2E_OUT/backdrop.log)"
  sleep 0.2
done
before=$E2E_TMP/before.png
wl_settled kwin_shot $X0 $Y0 "$WL_W" "$WL_H" "$before" 10 || e2e_die "the backdrop did not settle"

empty=$E2E_TMP/empty.png
desk_settle grab_panel "$empty" 20 || e2e_die "plasmashell's panel did not settle"

# No back end named: the layer shell KWin offers wins over the X server.
mark=$(desk_log_mark)
e2e_spawn P1_PID program "$P1_PROGRAM"
NAME=$(sni_name "$P1_PID")

shows_at_its_place() {
  wl_form_shown kwin_shot $X0 $Y0 20 || return 1
  kwin_shot 0 0 1024 768 "$E2E_OUT/desktop.png"
}

# KWin's own account of the form's place and size (tests/e2e/kwin_windows.js).
kwin_has_form() {
  desk_wait_window "$P1_TITLE - $X0 $Y0 $WL_W $WL_H" 5 || {
    echo "KWin logged: $(grep -o "p1-window $P1_TITLE .*" "$E2E_OUT/kwin_wayland.log" | tail -n 1)"
    return 1
  }
}

hide_takes_it_away() {
  sni_choose "$NAME" Спрятать || return 1
  wl_form_gone kwin_shot $X0 $Y0 10 || return 1
  # Hidden, the place shows the backdrop as it was.
  kwin_shot $X0 $Y0 "$WL_W" "$WL_H" "$E2E_TMP/hidden.png" || return 1
  e2e_same_pixels "$E2E_TMP/hidden.png" "$before" || { echo "the place is not as before the program"; return 1; }
}

show_brings_it_back() {
  sni_choose "$NAME" Показать || return 1
  wl_form_shown kwin_shot $X0 $Y0 10
}

e2e_check "registers with the watcher and stays" desk_kept "$NAME" "$mark"
e2e_check "shows in plasmashell's system tray and animates" desk_shows_and_animates grab_panel "$empty" \
  "$E2E_OUT/panel.png"
e2e_check "shows at 323,282 with the X11 back end's pixels, above the maximized window" shows_at_its_place
e2e_check "KWin has the form's surface at 323,282 at its size" kwin_has_form
e2e_check "the window behind shows outside the outline" wl_behind_shows kwin_shot $X0 $Y0 "$before"
e2e_check "the menu's layout carries the popup's items" sni_layout_has_labels "$NAME"
e2e_check "Hide from the tray's menu takes the form away" hide_takes_it_away
e2e_check "Show from the tray's menu brings it back at its place" show_brings_it_back
e2e_check "Exit from the tray's menu ends the program with status 0" desk_exit_ends "$NAME"
e2e_check "the panel is as before once the item has gone" sni_wait_like grab_panel "$empty" 10
e2e_finish
