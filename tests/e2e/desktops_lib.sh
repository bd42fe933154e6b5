# shellcheck shell=bash
# The desktops people run, each started headless from Debian's packages for the
# end-to-end tests, sourced after lib.sh and sni_lib.sh: XFCE (xfwm4 compositing
# and xfce4-panel with its notification area), KDE Plasma (kded5's watcher and
# plasmashell's system tray) on kwin_x11 under Xvfb or on kwin_wayland, LXQt's,
# MATE's and Budgie's panels under Xvfb, and GNOME Shell (Wayland, headless, with
# XWayland for our X11 program; with or without the AppIndicator extension). They
# run as an unprivileged user in the private session bus, each with a home of its
# own in E2E_TMP; whatever is started stops with the shell.

DESK_SHELL_PID=
DESK_SHELL_LOG=
GNOME_APPINDICATOR=ubuntu-appindicators@ubuntu.com

# desk_as_user "$@": e2e_as_user, passing on the names in DESK_PASS_ENV too.
desk_as_user() {
  E2E_PASS_ENV="${E2E_PASS_ENV:-} ${DESK_PASS_ENV:-}" e2e_as_user "$@"
}

# desk_begin: as e2e_begin, with a home, runtime and configuration folder of the
# test's own, so that no setting of the machine's user leaks in.
desk_begin() {
  e2e_begin "$P1_PROGRAM"
  export HOME=$E2E_TMP XDG_RUNTIME_DIR=$E2E_TMP XDG_CONFIG_HOME=$E2E_TMP/config \
    XDG_DATA_HOME=$E2E_TMP/data XDG_CACHE_HOME=$E2E_TMP/cache XDG_STATE_HOME=$E2E_TMP/state
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
  chmod 700 "$E2E_TMP"
}

# desk_wait_log LOG PATTERN SECONDS: until $E2E_OUT/LOG.log has a line matching PATTERN.
desk_wait_log() {
  local end=$((SECONDS + $3))
  until grep -q -- "$2" "$E2E_OUT/$1.log" 2>/dev/null; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

# desk_wait_host SECONDS: until the watcher says a host is registered.
desk_wait_host() {
  local end=$((SECONDS + $1))
  until gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered \
    2>/dev/null | grep -q true; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

# desk_system_bus: a private system bus, for the desktops that need one besides the
# session bus; exports DBUS_SYSTEM_BUS_ADDRESS.
desk_system_bus() {
  local fd address
  e2e_spawn_pipe DESK_SYSBUS_PID fd dbus-daemon --nofork --config-file="$E2E_LIB_DIR/system-bus.conf" --print-address
  read -r -t 15 -u "$fd" address || e2e_die "the system bus did not start"
  export DBUS_SYSTEM_BUS_ADDRESS=$address
}

# desk_settings FILE: GSettings from FILE (a keyfile of dconf paths), read by the
# desktop's programs through the keyfile back end in the test's own home.
desk_settings() {
  export GSETTINGS_BACKEND=keyfile
  mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
  cp "$1" "$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
}

# desk_openbox: an Xvfb with openbox, managing windows on return.
desk_openbox() {
  e2e_start_x
  e2e_spawn E2E_WM_PID openbox openbox --sm-disable
  xp wait-wm 15000 || e2e_die "openbox did not manage windows (see $E2E_OUT/openbox.log)"
}

# ---- XFCE 4.18 -----------------------------------------------------------------

# xfwm4 with its compositor and xfce4-panel with one bar at the top (30 px) that
# holds the notification area (tests/e2e/xfce4-panel.xml). The panel's systray
# plugin is the watcher and the host of StatusNotifierItems.
desk_start_xfce() {
  local xfconfd
  xfconfd=$(compgen -G "/usr/lib/*/xfce4/xfconf/xfconfd" | head -n 1) || e2e_die "no xfconfd"
  mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
  cp "$E2E_LIB_DIR/xfce4-panel.xml" "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/"
  e2e_start_x
  # The bus starts no services for us: the settings daemon is started by hand.
  e2e_spawn DESK_XFCONF_PID xfconfd "$xfconfd"
  sni_wait_bus_name org.xfce.Xfconf 15 || e2e_die "xfconfd did not start (see $E2E_OUT/xfconfd.log)"
  e2e_spawn E2E_WM_PID xfwm4 xfwm4 --compositor=on
  xp wait-wm 15000 || e2e_die "xfwm4 did not manage windows (see $E2E_OUT/xfwm4.log)"
  e2e_spawn DESK_SHELL_PID xfce4-panel xfce4-panel
  DESK_SHELL_LOG=xfce4-panel
  sni_wait_bus_name org.kde.StatusNotifierWatcher 30 ||
    e2e_die "xfce4-panel's notification area took no watcher name (see $E2E_OUT/xfce4-panel.log)"
  desk_wait_dock "0 0 1280 3?" 30 || e2e_die "xfce4-panel showed no panel (see $E2E_OUT/xfce4-panel.log)"
}

# ---- KDE Plasma 5.27 -------------------------------------------------------------

# kwin_x11 under Xvfb, kded5 (its statusnotifierwatcher module is the watcher)
# and plasmashell with one panel at the top that holds only the system tray.
desk_start_kde() {
  export QT_QPA_PLATFORM=xcb
  e2e_start_x
  e2e_spawn E2E_WM_PID kwin_x11 kwin_x11
  xp wait-wm 30000 || e2e_die "kwin_x11 did not manage windows (see $E2E_OUT/kwin_x11.log)"
  desk_start_plasma
  desk_wait_dock "0 0 1280 32" 30 || e2e_die "plasmashell showed no panel (see $E2E_OUT/plasmashell.log)"
}

# desk_start_kde_wayland: kwin_wayland --virtual (1024x768, socket wayland-p1),
# and on it, as Wayland clients, kded5 (the watcher) and plasmashell with one
# panel at the top that holds only the system tray. Exports WAYLAND_DISPLAY;
# DISPLAY is left as it is (a Plasma session on Wayland has XWayland's). KWin
# answers its ScreenShot2 interface for any caller, and logs every window it
# manages (tests/e2e/kwin_windows.js). Debian's kwin_wayland carries file
# capabilities, which a container refuses to exec: this runs a copy, which has none.
desk_start_kde_wayland() {
  cp /usr/bin/kwin_wayland "$E2E_TMP/kwin_wayland"
  e2e_spawn E2E_WM_PID kwin_wayland env KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 QT_LOGGING_RULES=kwin_scripting=true \
    "$E2E_TMP/kwin_wayland" --virtual --width 1024 --height 768 --socket wayland-p1 \
    --no-lockscreen --no-global-shortcuts --no-kactivities
  sni_wait_bus_name org.kde.KWin.ScreenShot2 30 || e2e_die "kwin_wayland did not start (see $E2E_OUT/kwin_wayland.log)"
  [[ -S $XDG_RUNTIME_DIR/wayland-p1 ]] || e2e_die "kwin_wayland made no socket wayland-p1"
  local scripting=(gdbus call --session --dest org.kde.KWin --object-path /Scripting --method)
  "${scripting[@]}" org.kde.kwin.Scripting.loadScript "$E2E_LIB_DIR/kwin_windows.js" p1-windows >/dev/null ||
    e2e_die "kwin_wayland did not load tests/e2e/kwin_windows.js"
  "${scripting[@]}" org.kde.kwin.Scripting.start >/dev/null || e2e_die "kwin_wayland ran no scripts"
  export WAYLAND_DISPLAY=wayland-p1 QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland
  desk_start_plasma
  desk_wait_window "org.kde.plasmashell dock 0 0 1024 32" 30 ||
    e2e_die "plasmashell showed no panel (see $E2E_OUT/plasmashell.log)"
}

# desk_start_plasma: kactivitymanagerd, kded5 and plasmashell (on the display
# system QT_QPA_PLATFORM names) with one bar at the top that holds the system
# tray; returns once the tray has registered as a host.
desk_start_plasma() {
  export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 KDE_FULL_SESSION=true
  local kamd
  kamd=$(compgen -G "/usr/lib/*/libexec/kactivitymanagerd" | head -n 1) || e2e_die "no kactivitymanagerd"
  # The bus starts no services for us; plasmashell refuses to load without activities.
  e2e_spawn DESK_KAMD_PID kactivitymanagerd "$kamd"
  e2e_spawn DESK_KDED_PID kded5 kded5
  sni_wait_bus_name org.kde.StatusNotifierWatcher 30 || e2e_die "kded5 took no watcher name (see $E2E_OUT/kded5.log)"
  sni_wait_bus_name org.kde.ActivityManager 30 || e2e_die "kactivitymanagerd did not start (see $E2E_OUT/kactivitymanagerd.log)"
  e2e_spawn DESK_SHELL_PID plasmashell plasmashell --no-respawn
  DESK_SHELL_LOG=plasmashell
  sni_wait_bus_name org.kde.plasmashell 60 || e2e_die "plasmashell did not start (see $E2E_OUT/plasmashell.log)"
  # Whatever layout the first start made, the tests' is one bar with the tray.
  local script='panels().forEach(function (p) { p.remove(); });
var p = new Panel("org.kde.panel");
p.location = "top";
p.height = 32;
p.addWidget("org.kde.plasma.systemtray");'
  local end=$((SECONDS + 30))
  until gdbus call --session --dest org.kde.plasmashell --object-path /PlasmaShell \
    --method org.kde.PlasmaShell.evaluateScript "$script" >>"$E2E_OUT/plasmashell.log" 2>&1; do
    ((SECONDS < end)) || e2e_die "plasmashell took no layout script (see $E2E_OUT/plasmashell.log)"
    sleep 0.5
  done
  desk_wait_host 30 || e2e_die "plasmashell's system tray registered no host (see $E2E_OUT/plasmashell.log)"
}

# desk_wait_window LINE SECONDS: until KWin on Wayland has logged a window as
# LINE ("CLASS dock|- X Y W H", tests/e2e/kwin_windows.js).
desk_wait_window() { desk_wait_log kwin_wayland "p1-window $1\$" "$2"; }

# ---- LXQt 1.2 -------------------------------------------------------------------

# openbox and lxqt-panel with one bar at the top (32 px) that holds its status
# notifier (the watcher and the host of StatusNotifierItems; it draws their
# dbusmenu menus itself) and its XEmbed tray (tests/e2e/lxqt-panel.conf), with
# what an LXQt session sets for the panel.
desk_start_lxqt() {
  export XDG_CONFIG_DIRS=/etc:/etc/xdg:/usr/share QT_QPA_PLATFORMTHEME=lxqt XDG_CURRENT_DESKTOP=LXQt
  mkdir -p "$XDG_CONFIG_HOME/lxqt"
  cp "$E2E_LIB_DIR/lxqt-panel.conf" "$XDG_CONFIG_HOME/lxqt/panel.conf"
  desk_openbox
  e2e_spawn DESK_SHELL_PID lxqt-panel lxqt-panel
  DESK_SHELL_LOG=lxqt-panel
  sni_wait_bus_name org.kde.StatusNotifierWatcher 30 ||
    e2e_die "lxqt-panel's status notifier took no watcher name (see $E2E_OUT/lxqt-panel.log)"
  desk_wait_host 30 || e2e_die "lxqt-panel registered no host (see $E2E_OUT/lxqt-panel.log)"
  desk_wait_dock "0 0 1280 32" 30 || e2e_die "lxqt-panel showed no panel (see $E2E_OUT/lxqt-panel.log)"
}

# ---- MATE: mate-panel 1.27, marco 1.26 --------------------------------------------

# marco and mate-panel with one bar at the top (24 px) that holds the notification
# area applet (the watcher and the host of StatusNotifierItems, drawing their
# dbusmenu menus itself, and an XEmbed tray; tests/e2e/mate-panel.ini). The applet
# runs in a process of its own that a session's bus starts on the panel's call
# (which needs DISPLAY in the bus's activation environment:
# dbus-update-activation-environment); the tests' bus starts nothing, so it is
# started by hand before the panel.
desk_start_mate() {
  export XDG_CURRENT_DESKTOP=MATE
  desk_settings "$E2E_LIB_DIR/mate-panel.ini"
  e2e_start_x
  e2e_spawn E2E_WM_PID marco marco
  xp wait-wm 15000 || e2e_die "marco did not manage windows (see $E2E_OUT/marco.log)"
  e2e_spawn DESK_APPLET_PID notification-area-applet /usr/lib/mate-panel/notification-area-applet
  sni_wait_bus_name org.mate.panel.applet.NotificationAreaAppletFactory 15 ||
    e2e_die "the notification area's applet did not start (see $E2E_OUT/notification-area-applet.log)"
  e2e_spawn DESK_SHELL_PID mate-panel mate-panel
  DESK_SHELL_LOG=notification-area-applet
  sni_wait_bus_name org.kde.StatusNotifierWatcher 30 ||
    e2e_die "the notification area took no watcher name (see $E2E_OUT/notification-area-applet.log)"
  desk_wait_host 30 || e2e_die "the notification area registered no host (see $E2E_OUT/notification-area-applet.log)"
  desk_wait_dock "0 0 1280 24" 30 || e2e_die "mate-panel showed no panel (see $E2E_OUT/mate-panel.log)"
  # The panel shows the applet (its handle) once it has embedded it.
  local end=$((SECONDS + 30)) w _
  while :; do
    while read -r w _; do
      xprop -id "$w" WM_CLASS 2>/dev/null | grep -q '"notification-area-applet"' && return 0
    done < <(xp tray-icons 2>/dev/null)
    ((SECONDS < end)) || e2e_die "mate-panel did not embed the notification area (see $E2E_OUT/mate-panel.log)"
    sleep 0.2
  done
}

# ---- Budgie 10.7 -----------------------------------------------------------------

# openbox and budgie-panel, on a private system bus besides the session bus, with
# one bar at the top (32 px, its window 37) that holds only the System Tray applet, an XEmbed tray
# (tests/e2e/budgie-panel.ini). Returns once the tray owns its selection.
desk_start_budgie() {
  export XDG_CURRENT_DESKTOP=Budgie:GNOME
  desk_settings "$E2E_LIB_DIR/budgie-panel.ini"
  desk_system_bus
  desk_openbox
  e2e_spawn DESK_SHELL_PID budgie-panel budgie-panel
  DESK_SHELL_LOG=budgie-panel
  desk_wait_dock "0 0 1280 3?" 30 || e2e_die "budgie-panel showed no panel (see $E2E_OUT/budgie-panel.log)"
  xp wait-tray 15000 || e2e_die "budgie-panel's tray took no selection (see $E2E_OUT/budgie-panel.log)"
}

# ---- GNOME Shell 43 --------------------------------------------------------------

# desk_start_gnome [--appindicator]: gnome-shell as a headless Wayland compositor
# (1280x1024) with XWayland, on a system bus of its own besides the session bus;
# with the AppIndicator extension enabled or not. Returns once the shell has
# finished starting; exports DISPLAY and XAUTHORITY of its XWayland server.
desk_start_gnome() {
  local extensions='[]' xw args
  [[ ${1:-} == --appindicator ]] && extensions="['$GNOME_APPINDICATOR']"
  # Settings in a file of the test's own, written before the shell reads them.
  export GSETTINGS_BACKEND=keyfile
  gsettings set org.gnome.shell enabled-extensions "$extensions"
  gsettings set org.gnome.shell disable-user-extensions false
  gsettings set org.gnome.shell welcome-dialog-last-shown-version "'999'"
  # Without a display manager the shell says once per user that it cannot lock
  # the screen, in a banner over the top bar: this user has been told.
  mkdir -p "$XDG_DATA_HOME/gnome-shell"
  touch "$XDG_DATA_HOME/gnome-shell/lock-warning-shown"
  desk_system_bus
  unset DISPLAY WAYLAND_DISPLAY
  e2e_spawn DESK_SHELL_PID gnome-shell gnome-shell --wayland --headless --virtual-monitor 1280x1024
  DESK_SHELL_LOG=gnome-shell
  desk_wait_log gnome-shell "GNOME Shell started" 90 || e2e_die "gnome-shell did not start (see $E2E_OUT/gnome-shell.log)"
  xw=$(pgrep -P "$DESK_SHELL_PID" -x Xwayland | head -n 1) || e2e_die "gnome-shell started no XWayland"
  mapfile -d '' -t args <"/proc/$xw/cmdline"
  local i
  for ((i = 1; i < ${#args[@]}; i++)); do
    [[ ${args[i]} == :* ]] && export DISPLAY=${args[i]}
    [[ ${args[i - 1]} == -auth ]] && export XAUTHORITY=${args[i]}
  done
  [[ -n ${DISPLAY:-} ]] || e2e_die "no display in XWayland's arguments: ${args[*]}"
  export WAYLAND_DISPLAY=wayland-0
  if [[ ${1:-} == --appindicator ]]; then
    sni_wait_bus_name org.kde.StatusNotifierWatcher 30 || e2e_die "the AppIndicator extension took no watcher name"
  fi
}

# desk_gnome_shot FILE [X Y W H]: a screenshot through the shell (all of it, or an area).
desk_gnome_shot() { /usr/bin/python3 "$E2E_LIB_DIR/gnome_screenshot.py" "$@"; }

# desk_gnome_windows: the windows the shell manages, "wayland|x11 W H TITLE" lines.
desk_gnome_windows() { /usr/bin/python3 "$E2E_LIB_DIR/gnome_windows.py"; }

# ---- the item on a host ---------------------------------------------------------

# desk_settle GRAB FILE SECONDS: crops with GRAB until four in a row, half a second
# apart, agree (the host has drawn all it shows); FILE gets the last.
desk_settle() {
  local grab=$1 file=$2 end=$((SECONDS + $3)) next=$E2E_TMP/settle.png same=0
  "$grab" "$file" || return 1
  while ((same < 3)); do
    ((SECONDS < end)) || return 1
    sleep 0.5
    "$grab" "$next" || return 1
    if sni_differs "$file" "$next" >/dev/null; then
      same=0
      cp "$next" "$file"
    else
      same=$((same + 1))
    fi
  done
}

# desk_wait_dock GEOMETRY SECONDS: until a dock window (a panel) is managed whose
# client area ("x y w h") matches the pattern GEOMETRY.
desk_wait_dock() {
  local end=$((SECONDS + $2)) w
  while :; do
    for w in $(xp client-list 2>/dev/null); do
      # shellcheck disable=SC2053  # GEOMETRY is a pattern
      if xp type "$w" 2>/dev/null | e2e_in_list _NET_WM_WINDOW_TYPE_DOCK && [[ $(xp geometry "$w") == $1 ]]; then
        return 0
      fi
    done
    ((SECONDS < end)) || return 1
    sleep 0.3
  done
}

# desk_shows_and_animates GRAB EMPTY SHOT: GRAB's crop comes to differ from EMPTY
# (the icon is there; the crop is kept as SHOT), then changes between crops.
desk_shows_and_animates() {
  local grab=$1 empty=$2 shot=$3 end=$((SECONDS + 15))
  until "$grab" "$shot" && sni_differs "$empty" "$shot" >/dev/null; do
    ((SECONDS < end)) || { echo "nothing appeared in the host's area"; return 1; }
    sleep 0.2
  done
  sni_wait_frames "$grab" 10
}

desk_hide_unmaps() {
  sni_choose "$1" Спрятать || return 1
  xp wait-gone "$P1_WIN" 5000 || { echo "the form is still mapped"; return 1; }
}

desk_show_maps() {
  sni_choose "$1" Показать || return 1
  P1_WIN=$(xp wait-map "$P1_TITLE" 5000) || { echo "the form did not come back"; return 1; }
}

# desk_exit_ends NAME: Exit from the item's menu ends the program with status 0
# and the item leaves the watcher.
desk_exit_ends() {
  sni_choose "$1" Выход || return 1
  e2e_program_exits 20 || return 1
  sni_wait_registered "$1" no 10
}

# desk_kept NAME MARK: the item is registered, still is 3 s later (a host that
# fails to read an item drops it within about a second) and the host's log has
# nothing about it after line MARK.
desk_kept() {
  local lines
  sni_wait_registered "$1" yes 20 || return 1
  sleep 3
  sni_wait_registered "$1" yes 0 || { echo "the item left the watcher"; return 1; }
  lines=$(desk_log_complaints "$1" "$2")
  [[ -z $lines ]] || { printf 'the host logged:\n%s\n' "$(head -n 5 <<<"$lines")"; return 1; }
}

# desk_starts COUNT: the program started COUNT times more; each time its item is
# kept (desk_kept) and Exit from its menu ends it. Says how many were kept.
desk_starts() {
  local count=$1 i kept=0 lost=() why mark
  for ((i = 1; i <= count; i++)); do
    mark=$(desk_log_mark)
    e2e_start_program
    NAME=$(sni_name "$P1_PID")
    if why=$(desk_kept "$NAME" "$mark"); then
      kept=$((kept + 1))
    else
      lost+=("$i (${why//$'\n'/ })")
    fi
    desk_exit_ends "$NAME" >/dev/null || e2e_stop_program
  done
  echo "kept in $kept of $count starts"
  ((kept == count)) || { printf 'lost in start %s\n' "${lost[@]}"; return 1; }
}

# no_xembed_icon: fails when an XEmbed icon of ours docked in the tray beside the
# panel's status notifier (a panel may embed its own plugins by XEmbed: ours is
# told by its class).
no_xembed_icon() {
  local w _
  sleep 1
  while read -r w _; do
    if xprop -id "$w" WM_CLASS | grep -q '"Project1"'; then
      echo "an XEmbed icon docked as well"
      return 1
    fi
  done < <(xp tray-icons)
}

# desk_panel_checks WHERE GRAB STARTS [NO_XEMBED]: the checks of a panel host under
# X11. GRAB crops the panel; the program is started, its item is registered (and,
# for a host that is an XEmbed tray as well, NO_XEMBED checks that it didn't
# dock), its icon shows there and animates, its menu runs Hide, Show and Exit, and
# STARTS more starts each keep the item.
desk_panel_checks() {
  local where=$1 grab=$2 starts=$3 empty=$E2E_TMP/empty.png mark
  desk_settle "$grab" "$empty" 20 || e2e_die "$where did not settle"
  mark=$(desk_log_mark)
  e2e_start_program
  NAME=$(sni_name "$P1_PID")
  e2e_check "registers with the watcher and stays" desk_kept "$NAME" "$mark"
  if [[ -n ${4:-} ]]; then e2e_check "registers instead of docking an XEmbed icon" "$4"; fi
  e2e_check "shows in $where and animates" desk_shows_and_animates "$grab" "$empty" "$E2E_OUT/panel.png"
  e2e_check "the menu's layout carries the popup's items" sni_layout_has_labels "$NAME"
  e2e_check "Hide from the host's menu unmaps the form" desk_hide_unmaps "$NAME"
  e2e_check "Show from the host's menu maps it again" desk_show_maps "$NAME"
  xp wait-quiet "$P1_WIN" 300 3000 >/dev/null || true
  e2e_screenshot desktop
  e2e_check "Exit from the host's menu ends the program with status 0" desk_exit_ends "$NAME"
  e2e_check "the panel is as before once the item has gone" sni_wait_like "$grab" "$empty" 10
  e2e_check "started $starts times more, the item is kept each time" desk_starts "$starts"
}

# ---- hosts that draw the item's menu themselves -----------------------------------

# desk_icon_point GRAB EMPTY X0 Y0: the middle of what differs between GRAB's crop
# now and EMPTY (the icon), as screen coordinates of a crop taken at X0 Y0.
desk_icon_point() {
  local now=$E2E_TMP/icon-now.png box
  "$1" "$now" || return 1
  box=$(convert "$2" "$now" -alpha off -compose difference -composite -threshold 0 -format '%@' info:)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || { echo "no icon in the host's area ($box)"; return 1; }
  echo $(($3 + BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) $(($4 + BASH_REMATCH[4] + BASH_REMATCH[2] / 2))
}

# desk_text_rows PNG: the middle rows of the runs of at least 5 rows of PNG that
# have some dark pixels but are not mostly dark: a menu's labels, dark on light (a
# separator's line is thinner; a frame or a shadow is dark all along).
desk_text_rows() {
  convert "$1" -alpha off -colorspace gray -threshold 50% -negate -scale "1x$(identify -format %h "$1")!" \
    -depth 8 gray:- | od -An -tu1 -v | tr -s ' ' '\n' | awk '
    function end_run() { if (run >= 5) print start + int(run / 2); run = 0 }
    !NF { next }
    { row++ }
    $1 > 2 && $1 < 160 { if (!run) start = row - 1; run++; next }
    { end_run() }
    END { end_run() }'
}

# desk_x11_menu_rows WIN: the screen rows of the middles of the labels in the menu
# window WIN, top to bottom (its frame left out).
desk_x11_menu_rows() {
  local x y w h
  read -r x y w h < <(xp geometry "$1") || return 1
  import -silent -window root -crop "$((w * 3 / 5))x$h+$((x + w / 5))+$y" +repage "$E2E_TMP/menu.png" || return 1
  desk_text_rows "$E2E_TMP/menu.png" | awk -v y="$y" '{ print $1 + y }'
}

# desk_x11_menu_click ROW: with the icon's point in ICON_X ICON_Y, a right click on
# it opens the host's own menu, and a click on the ROW-th label (1: Показать,
# 2: Спрятать, 3: Выход) chooses it; the menu closes.
desk_x11_menu_click() {
  local rows x y w h
  e2e_tray_menu 3 || { echo "no menu after a right click on the icon"; return 1; }
  mapfile -t rows < <(desk_x11_menu_rows "$MENU_WIN")
  if ((${#rows[@]} != 3)); then
    e2e_screenshot host-menu
    echo "${#rows[@]} labels in the host's menu (see $E2E_OUT/host-menu.png)"
    return 1
  fi
  read -r x y w h < <(xp geometry "$MENU_WIN")
  xdotool mousemove $((x + w / 2)) "${rows[$1 - 1]}" sleep 0.2 click 1
  xp wait-gone "$MENU_WIN" 3000 || { echo "the host's menu stayed open"; return 1; }
}

# desk_menu_click_hides, desk_menu_click_shows: a click on Спрятать (the second
# item) in the panel's own menu unmaps the form; on Показать (the first) maps it again.
desk_menu_click_hides() {
  desk_x11_menu_click 2 || return 1
  xp wait-gone "$P1_WIN" 5000 || { echo "the form is still mapped"; return 1; }
}
desk_menu_click_shows() {
  desk_x11_menu_click 1 || return 1
  P1_WIN=$(xp wait-map "$P1_TITLE" 5000) || { echo "the form did not come back"; return 1; }
}

# desk_check_pending UNTIL WHAT CMD...: a check of a behaviour still to come. A
# failure says it is expected until UNTIL and does not count; a pass says the
# check can become a plain one. With P1_E2E_STRICT=1 it is a plain check.
desk_check_pending() {
  local until=$1 what=$2 out rc=0
  shift 2
  if [[ ${P1_E2E_STRICT:-} == 1 ]]; then
    e2e_check "$what" "$@"
    return
  fi
  out=$("$@" 2>&1) || rc=$?
  if ((rc == 0)); then
    printf 'ok   %s (passes now: make it a plain check)\n' "$what"
  else
    printf 'XFAIL %s: expected to fail until %s\n' "$what" "$until"
  fi
  [[ -z $out ]] || printf '%s\n' "$out"
}

# ---- what the hosts say ----------------------------------------------------------

# The host's log's length, for desk_log_complaints.
desk_log_mark() { wc -l <"$E2E_OUT/$DESK_SHELL_LOG.log"; }

# desk_log_complaints NAME [MARK]: the lines of the host's log (after line MARK)
# that name the item (by its bus name or its connection's unique name) or an
# unknown property of any item.
desk_log_complaints() {
  local pattern=${1//./\\.}
  if [[ -n ${SNI_UNIQUE[$1]:-} ]]; then pattern+="|${SNI_UNIQUE[$1]//./\\.}[@/]"; fi
  tail -n +$((${2:-0} + 1)) "$E2E_OUT/$DESK_SHELL_LOG.log" | grep -E -- "$pattern|UnknownProperty|Argument two" || true
}
