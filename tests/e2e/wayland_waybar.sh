#!/usr/bin/env bash
# The icon in waybar 0.9 on sway 1.7 (headless, without XWayland), inside a
# private session bus: waybar's tray is the watcher and the host of
# StatusNotifierItems and draws their dbusmenu menus itself. The program (on its
# native Wayland back end) registers its item, which waybar keeps without a word
# in its log, and which shows in the bar and animates; a right click on the icon
# opens waybar's menu, where a click on Спрятать takes the form away and one on
# Показать brings it back; a left click opens the same menu, where Выход ends the
# program with status 0, and the item leaves the watcher and the bar. The pointer
# is tests/e2e/vpointer (the virtual pointer protocol); sway refuses root: as
# root, the script runs itself as an unprivileged user it creates (p1-e2e).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
# shellcheck source-path=SCRIPTDIR source=desktops_lib.sh
source "$E2E_LIB_DIR/desktops_lib.sh"

sni_need dbus-run-session gdbus sway swaymsg grim waybar convert compare od
VPOINTER=$P1_BIN_DIR/vpointer
[[ -x $VPOINTER ]] || { echo "skipped: no $VPOINTER (the build found no libwayland-dev)"; exit 77; }
e2e_as_user "$@"
sni_private_bus "$@"

desk_begin
SW=1024 SH=768 BACK=336699
cat >"$E2E_TMP/sway.conf" <<CONF
output * resolution ${SW}x$SH position 0 0 bg #$BACK solid_color
xwayland disable
default_border none
CONF
# One bar of 30 px across the top with only the tray.
cat >"$E2E_TMP/waybar.json" <<'CONF'
{ "layer": "top", "position": "top", "height": 30,
  "modules-right": ["tray"], "tray": { "icon-size": 22, "spacing": 4 } }
CONF
cat >"$E2E_TMP/waybar.css" <<'CONF'
* { font-family: sans-serif; font-size: 13px; border: none; border-radius: 0; min-height: 0; }
window#waybar { background: #202020; }
CONF
e2e_start_sway "$E2E_TMP/sway.conf" || e2e_die "no sway"
# A pointer (and a keyboard) for the whole test, there before any client.
e2e_spawn HOLDER_PID vpointer-holder "$VPOINTER" ${SW}x$SH keyboard sleep 3600000
end=$((SECONDS + 30))
until swaymsg -t get_inputs | grep -q '"type": "pointer"'; do
  ((SECONDS < end)) || e2e_die "the virtual pointer did not appear (see $E2E_OUT/vpointer-holder.log)"
  sleep 0.2
done
# The cursor shows in screenshots: it waits in the bottom-left corner, away from the bar and the form.
away=(move 4 764)
"$VPOINTER" ${SW}x$SH "${away[@]}" || e2e_die "vpointer could not move the pointer"
e2e_spawn DESK_SHELL_PID waybar waybar -c "$E2E_TMP/waybar.json" -s "$E2E_TMP/waybar.css"
DESK_SHELL_LOG=waybar
sni_wait_bus_name org.kde.StatusNotifierWatcher 30 || e2e_die "waybar took no watcher name (see $E2E_OUT/waybar.log)"
desk_wait_host 30 || e2e_die "waybar registered no host (see $E2E_OUT/waybar.log)"
grab_bar() { grim -g "0,0 ${SW}x30" "$1"; }
empty=$E2E_TMP/empty.png
desk_settle grab_bar "$empty" 20 || e2e_die "waybar did not settle"

mark=$(desk_log_mark)
e2e_spawn P1_PID program "$P1_PROGRAM"
NAME=$(sni_name "$P1_PID")

# The middle of the form, at its place (323,282), is the picture's, not the background.
pixel() { grim -g "524,434 1x1" - | convert - -alpha off -format '%[hex:p{0,0}]' info: | tail -c 6; }
# form_is shown|hidden SECONDS
form_is() {
  local end=$((SECONDS + $2)) got
  while :; do
    got=$(pixel)
    if [[ $1 == shown && ${got,,} != "$BACK" ]] || [[ $1 == hidden && ${got,,} == "$BACK" ]]; then return 0; fi
    ((SECONDS < end)) || {
      grim "$E2E_OUT/form-not-$1.png"
      echo "the form is not $1 (see $E2E_OUT/form-not-$1.png)"
      return 1
    }
    sleep 0.2
  done
}

# The top-right part of the screen, where the icon's menu opens.
grab_corner() { grim -g "$((SW - 400)),0 400x300" "$1"; }
# open_menu BUTTON: a click on the icon opens waybar's menu; sets MENU_COLUMNS (the
# menu's left and width) and MENU_BOTTOM. The menu's top lies over the bar, where
# the icon changes too: the menu is found by what changed below the bar.
MENU_COLUMNS=() MENU_BOTTOM=0
open_menu() {
  local before=$E2E_TMP/corner.png now=$E2E_TMP/corner-menu.png ix iy box end=$((SECONDS + 5))
  read -r ix iy < <(desk_icon_point grab_bar "$empty" 0 0) || return 1
  grab_corner "$before"
  "$VPOINTER" ${SW}x$SH move "$ix" "$iy" sleep 50 down "$1" sleep 50 up "$1" "${away[@]}" || return 1
  while :; do
    sleep 0.3
    grab_corner "$now"
    box=$(convert "$before" "$now" -alpha off -compose difference -composite -crop +0+30 +repage -threshold 0 \
      -format '%@' info:)
    if [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && ((BASH_REMATCH[1] >= 60 && BASH_REMATCH[2] >= 40)); then
      MENU_COLUMNS=($((SW - 400 + BASH_REMATCH[3])) "${BASH_REMATCH[1]}")
      MENU_BOTTOM=$((30 + BASH_REMATCH[4] + BASH_REMATCH[2]))
      cp "$now" "$E2E_OUT/menu-$1.png"
      return 0
    fi
    ((SECONDS < end)) || {
      cp "$now" "$E2E_OUT/no-menu.png"
      echo "no menu after a $1 click on the icon (see $E2E_OUT/no-menu.png)"
      return 1
    }
  done
}
# choose BUTTON ROW: opens the menu with BUTTON and clicks its ROW-th label
# (1: Показать, 2: Спрятать, 3: Выход). Above the menu, its columns show the bar,
# which is dark all along and holds no label.
choose() {
  local l w rows
  open_menu "$1" || return 1
  read -r l w <<<"${MENU_COLUMNS[*]}"
  grim -g "$((l + w / 5)),0 $((w * 3 / 5))x$MENU_BOTTOM" "$E2E_TMP/menu.png" || return 1
  mapfile -t rows < <(desk_text_rows "$E2E_TMP/menu.png")
  ((${#rows[@]} == 3)) || { echo "${#rows[@]} labels in the menu (see $E2E_OUT/menu-$1.png)"; return 1; }
  "$VPOINTER" ${SW}x$SH move $((l + w / 2)) "${rows[$2 - 1]}" sleep 100 down left sleep 50 up left "${away[@]}"
}

hides() {
  choose right 2 || return 1
  form_is hidden 5
}
shows() {
  choose right 1 || return 1
  form_is shown 5
}
exits() {
  choose left 3 || return 1
  e2e_program_exits 20 || return 1
  sni_wait_registered "$NAME" no 10 || return 1
  sni_wait_like grab_bar "$empty" 10
}

e2e_check "the form shows" form_is shown 20
e2e_check "the item registers with waybar's watcher and stays; waybar logs nothing about it" desk_kept "$NAME" "$mark"
e2e_check "shows in waybar's tray and animates" desk_shows_and_animates grab_bar "$empty" "$E2E_OUT/bar.png"
grim "$E2E_OUT/desktop.png"
e2e_check "a right click on the icon opens waybar's menu; Спрятать there hides the form" hides
e2e_check "Показать in waybar's menu shows it again" shows
e2e_check "a left click opens the menu too; Выход ends the program with status 0 and the item leaves the bar" exits
e2e_finish
