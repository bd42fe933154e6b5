#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The icon as a StatusNotifierItem on X11, inside a private session bus: a
# watcher (status-notifier-watcher) and a host (gtk-sni-tray-standalone) next to
# an XEmbed tray (trayer). The item registers instead of docking, shows and
# animates in the host, carries the popup menu's items over dbusmenu, runs Hide,
# Show and Exit chosen there, registers again when the watcher restarts, docks in
# the XEmbed tray when the watcher goes for good and leaves it when one comes.
# Started again while the watcher is stopped, it docks within a few seconds, and
# moves to the watcher once that runs again.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
sni_need dbus-run-session gdbus status-notifier-watcher gtk-sni-tray-standalone
sni_private_bus "$@"

e2e_start --tray
W_PID=
start_watcher() {
  e2e_spawn W_PID watcher status-notifier-watcher
  sni_wait_bus_name org.kde.StatusNotifierWatcher 15 || e2e_die "the watcher did not start"
}
stop_watcher() {
  e2e_stop "$W_PID"
  W_PID=
}
# start_host: the host, once the watcher has it. The desktops' hosts come back to a
# new watcher by themselves; this one stays with the first, and a new watcher
# without a host shows nothing (the item waits for one there), so it starts again
# with each watcher.
start_host() {
  [[ -z ${HOST_PID:-} ]] || e2e_stop "$HOST_PID"
  e2e_spawn HOST_PID host gtk-sni-tray-standalone --top --color white --size 30
  local end=$((SECONDS + 20))
  until gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered \
    2>/dev/null | grep -q true; do
    ((SECONDS < end)) || e2e_die "the host did not register (see $E2E_OUT/host.log)"
    sleep 0.2
  done
}
HOST_PID=
start_watcher
start_host
# The host's bar across the top of the screen.
grab_bar() { import -silent -window root -crop 1280x30+0+0 +repage "$1"; }
end=$((SECONDS + 20))
empty=$E2E_TMP/empty.png
grab_bar "$empty"
until grab_bar "$E2E_TMP/again.png" && ! sni_differs "$empty" "$E2E_TMP/again.png" >/dev/null; do
  ((SECONDS < end)) || e2e_die "the host's bar did not settle"
  cp "$E2E_TMP/again.png" "$empty"
  sleep 0.3
done

e2e_start_program
NAME=$(sni_name "$P1_PID")

registers_not_docks() {
  sni_wait_registered "$NAME" yes 15 || return 1
  xp wait-tray-icons 0 1000 >/dev/null || { echo "an XEmbed icon docked as well"; return 1; }
}

shows_and_animates() {
  local shot=$E2E_TMP/shown.png end=$((SECONDS + 15))
  until grab_bar "$shot" && sni_differs "$empty" "$shot" >/dev/null; do
    ((SECONDS < end)) || { echo "nothing appeared in the host's bar"; return 1; }
    sleep 0.2
  done
  cp "$shot" "$E2E_OUT/host-bar.png"
  sni_wait_frames grab_bar 10
}

# host_press_menu METHOD X Y POINTER_X POINTER_Y: with the pointer at POINTER_X
# POINTER_Y (where a click on the host's icon was), the host calls METHOD(X, Y):
# our popup opens; prints its x y and closes it.
host_press_menu() {
  local line x y open
  xdotool mousemove "$4" "$5"
  # Windows already open are listed first, so a menu faster than xprobe isn't missed.
  open=$(xp overrides | tr '\n' ' ')
  gdbus call --session --dest "$NAME" --object-path /StatusNotifierItem \
    --method "org.kde.StatusNotifierItem.$1" "$2" "$3" >/dev/null || return 1
  # shellcheck disable=SC2086  # a list of ids
  line=$(xp wait-override 20000 40 -- $open) || { echo "no popup menu" >&2; return 1; }
  read -r MENU_WIN x y _ <<<"$line"
  e2e_screenshot "menu-$1-$2-$3"
  e2e_keys Escape
  xp wait-gone "$MENU_WIN" 10000 || { echo "Escape left the menu open" >&2; return 1; }
  echo "$x $y"
}

# The host's ContextMenu is a right press on the icon: our popup, at its point.
context_menu_pops_up() {
  local x y
  read -r x y < <(host_press_menu ContextMenu 600 400 610 395) || return 1
  ((x >= 590 && x <= 600 && y >= 390 && y <= 400)) || { echo "the menu opened at $x,$y, not at 600,400"; return 1; }
}

# MATE's panel calls Activate(0, 25) wherever its icon is; a point that far from
# the pointer is not believed: the menu opens at the pointer, on the icon.
far_point_pops_up_at_the_pointer() {
  local x y
  read -r x y < <(host_press_menu Activate 0 25 900 700) || return 1
  ((x >= 890 && x <= 900 && y >= 690 && y <= 700)) || { echo "the menu opened at $x,$y, not at 900,700"; return 1; }
}

# What a host reads of both objects: single properties, all of them, the interfaces.
properties_answer() {
  local out call=(gdbus call --session --dest "$NAME")
  out=$("${call[@]}" --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem Id) || return 1
  [[ $out == "(<'Project1'>,)" ]] || { echo "Get Id: $out"; return 1; }
  if "${call[@]}" --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem NoSuchProperty >/dev/null 2>&1; then
    echo "an unknown property was answered"
    return 1
  fi
  out=$("${call[@]}" --object-path /MenuBar --method org.freedesktop.DBus.Properties.Get \
    com.canonical.dbusmenu Version) || return 1
  [[ $out == "(<uint32 3>,)" ]] || { echo "Get Version: $out"; return 1; }
  out=$("${call[@]}" --object-path /MenuBar --method org.freedesktop.DBus.Properties.GetAll \
    com.canonical.dbusmenu) || return 1
  [[ $out == *"'Version': <uint32 3>"*"'IconThemePath': <@as []>"* ]] || { echo "GetAll: $out"; return 1; }
  local path iface
  for path in /StatusNotifierItem /MenuBar; do
    out=$(gdbus introspect --session --dest "$NAME" --object-path "$path") || return 1
    for iface in org.freedesktop.DBus.Properties "$([[ $path == /MenuBar ]] && echo com.canonical.dbusmenu || echo org.kde.StatusNotifierItem)"; do
      [[ $out == *"interface $iface"* ]] || { echo "$path does not introspect $iface"; return 1; }
    done
  done
}

hide_withdraws() {
  sni_choose "$NAME" Спрятать || return 1
  xp wait-client "$P1_WIN" unlisted 5000
}

show_maps() {
  sni_choose "$NAME" Показать || return 1
  P1_WIN=$(xp wait-map "$P1_TITLE" 5000 "$P1_PID") || { echo "the form did not come back"; return 1; }
}

watcher_restart_reregisters() {
  stop_watcher
  start_watcher
  start_host
  sni_wait_registered "$NAME" yes 15 || return 1
  xp wait-tray-icons 0 1000 >/dev/null || { echo "it docked in the XEmbed tray meanwhile"; return 1; }
}

watcher_gone_docks() {
  stop_watcher
  xp wait-tray-icons 1 15000 >/dev/null || { echo "no XEmbed icon after the watcher went"; return 1; }
}

watcher_back_undocks() {
  start_watcher
  start_host
  sni_wait_registered "$NAME" yes 15 || return 1
  xp wait-tray-icons 0 5000 >/dev/null || { echo "the XEmbed icon stayed"; return 1; }
}

e2e_check "registers with the watcher instead of docking" registers_not_docks
e2e_check "shows in the host's bar and animates" shows_and_animates
e2e_check "the menu's layout carries the popup's items" sni_layout_has_items "$NAME"
e2e_check "ContextMenu opens the popup menu at the host's point" context_menu_pops_up
e2e_check "a host's point far from the pointer opens it at the pointer" far_point_pops_up_at_the_pointer
e2e_check "answers property and introspection calls on both objects" properties_answer
e2e_check "Hide from the host's menu withdraws the form" hide_withdraws
e2e_check "Show from the host's menu maps it again" show_maps
e2e_check "registers again when the watcher restarts" watcher_restart_reregisters
e2e_check "docks in the XEmbed tray when the watcher goes for good" watcher_gone_docks
e2e_check "leaves the XEmbed tray for a watcher that comes" watcher_back_undocks
e2e_check "Exit ends the program with status 0 and the item leaves" \
  sni_exit_ends_and_leaves "$NAME" grab_bar "$empty"

# A watcher that answers nothing (stopped here) holds the icon back for a
# bounded time only. Nothing may call the watcher meanwhile: a call would wait
# for it.
stopped_watcher_docks() {
  local start took
  kill -STOP "$W_PID"
  start=$(date +%s%N)
  e2e_start_program
  xp wait-tray-icons 1 15000 >/dev/null || { echo "no XEmbed icon while the watcher was stopped"; return 1; }
  took=$((($(date +%s%N) - start) / 1000000))
  echo "docked $took ms after the start"
  ((took <= 6000)) || { echo "the XEmbed icon took longer than 6 s"; return 1; }
}

continued_watcher_takes_item() {
  kill -CONT "$W_PID"
  sni_wait_registered "$(sni_name "$P1_PID")" yes 15 || return 1
  xp wait-tray-icons 0 5000 >/dev/null || { echo "the XEmbed icon stayed"; return 1; }
}

e2e_check "docks in the XEmbed tray within a few seconds while the watcher is stopped" stopped_watcher_docks
e2e_check "moves to the watcher once it runs again" continued_watcher_takes_item
e2e_finish
