#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The form and its menus on small screens and several monitors. On a 640 x 480
# screen with trayer's panel along the bottom (its strut makes openbox's work
# area), the form comes up inside the work area, clear of the panel and the icon,
# and the icon's menu opens. On one 2560 x 1024 screen cut into two RandR monitors
# (1280 x 1024 on the left, 1280 x 800 on the right), a form placed off every
# monitor comes up inside the nearest, one that fits stays exactly where it was
# placed, a menu opened near the left monitor's right edge or near the bottom of
# the shorter one stays on that monitor, and the form on a monitor that goes away
# moves onto the one that is left.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
command -v xrandr >/dev/null || { echo "skipped: no xrandr (scripts/deps e2e)"; exit 77; }

# ---- a small screen with a panel ------------------------------------------------

E2E_SCREEN=640x480x24
e2e_start --tray
# A place remembered from another run would not be the designed one.
export XDG_STATE_HOME=$E2E_TMP/state
e2e_start_program
read -r fx fy fw fh < <(xp geometry "$P1_WIN")

work_area_is_the_panels() {
  local got
  got=$(xprop -root -notype _NET_WORKAREA)
  [[ $got == *'= 0, 0, 640, 456'* ]] || { echo "$got"; return 1; }
}

# The designed place (323,282) leaves 317 x 198 of the form on the screen; the
# least move puts it against the work area's right and bottom edges.
form_inside_the_work_area() {
  [[ "$fx $fy $fw $fh" == "238 152 402 304" ]] || { echo "the form is at $fx $fy ${fw}x$fh"; return 1; }
}

form_clear_of_the_icon() {
  e2e_tray_icon || { echo "no icon docked"; return 1; }
  if ((fx < ICON_L + ICON_W && ICON_L < fx + fw && fy < ICON_T + ICON_H && ICON_T < fy + fh)); then
    echo "the form at $fx $fy ${fw}x$fh covers the icon at $ICON_L $ICON_T ${ICON_W}x$ICON_H"
    return 1
  fi
}

icon_menu_opens() {
  e2e_tray_menu 3 || { echo "no menu after a right press on the icon"; return 1; }
  e2e_screenshot small-screen-menu
  e2e_keys Escape
  xp wait-gone "$MENU_WIN" 3000 || { echo "Escape left the menu open"; return 1; }
}

e2e_check "the work area is what the panel leaves (_NET_WORKAREA)" work_area_is_the_panels
e2e_check "the form comes up inside the work area" form_inside_the_work_area
e2e_check "the form leaves the icon free" form_clear_of_the_icon
e2e_check "the icon's menu opens" icon_menu_opens

e2e_stop_program
e2e_stop_tray
e2e_stop "$E2E_WM_PID"
e2e_stop "$E2E_XVFB_PID"
rm -f "$E2E_TMP/displayfd"

# ---- two monitors on one screen -------------------------------------------------

E2E_SCREEN=2560x1024x24
e2e_start_x
e2e_spawn E2E_WM_PID openbox openbox --sm-disable
xp wait-wm 15000 || e2e_die "openbox did not manage windows (see $E2E_OUT/openbox.log)"
# The left one takes the screen's output, or the server would list the whole
# screen as a third monitor.
xrandr --setmonitor L 1280/338x1024/270+0+0 screen >>"$E2E_OUT/xrandr.log" 2>&1
xrandr --setmonitor R 1280/338x800/211+1280+0 none >>"$E2E_OUT/xrandr.log" 2>&1
[[ $(xrandr --listmonitors | head -n 1) == 'Monitors: 2' ]] || e2e_die "xrandr made no two monitors: $(xrandr --listmonitors)"

"$P1_BIN_DIR/formconv" "$P1_FORM" "$E2E_TMP/form.txt" >/dev/null || e2e_die "formconv could not read $P1_FORM"
region=$E2E_TMP/region
e2e_expected_region "$region" || e2e_die "formdump --region failed"

# form_at X Y: the program's form placed at X Y, as a file for --form.
form_at() {
  local file=$E2E_TMP/form-$1-$2.txt
  sed -E -e "s/^  Left = -?[0-9]+\$/  Left = $1/" -e "s/^  Top = -?[0-9]+\$/  Top = $2/" "$E2E_TMP/form.txt" >"$file"
  echo "$file"
}

# run_at X Y: (re)starts the program with its form placed at X Y.
run_at() {
  [[ -z $P1_PID ]] || e2e_stop_program
  e2e_start_program --form "$(form_at "$1" "$2")"
}

# right_press_menu X Y: a right press on the picture at screen point X Y opens the
# menu (no tray shows the icon); prints the menu's x y w h and closes it.
right_press_menu() {
  local open line
  open=$(xp overrides | tr '\n' ' ')
  e2e_click 3 "$1" "$2"
  # shellcheck disable=SC2086  # a list of ids
  line=$(xp wait-override 3000 40 -- $open) || { echo "no menu after a right press at $1,$2" >&2; return 1; }
  read -r MENU_WIN _ <<<"$line"
  xp wait-quiet "$MENU_WIN" 200 2000 >/dev/null || true
  e2e_screenshot "menu-at-$1-$2"
  e2e_keys Escape
  xp wait-gone "$MENU_WIN" 3000 || { echo "Escape left the menu open" >&2; return 1; }
  echo "${line#* }"
}

off_every_monitor_comes_back() {
  local got
  run_at 3000 300
  got=$(xp geometry "$P1_WIN")
  [[ $got == "2158 300 402 304" ]] || { echo "the form is at $got, not against the right monitor's edge"; return 1; }
}

# The form against the left monitor's right edge, a right press on the picture's
# rightmost pixels.
menu_stays_on_the_left_monitor() {
  local l t r b got x y w h
  read -r l t r b < <(sort -n -k3 "$region" | tail -n 1)
  run_at 878 300
  got=$(xp geometry "$P1_WIN")
  [[ $got == "878 300 402 304" ]] || { echo "the form that fits moved to $got"; return 1; }
  read -r x y w h < <(right_press_menu $((878 + r - 1)) $((300 + t))) || return 1
  if ((x < 0 || x + w > 1280 || y + h > 1024)); then
    echo "the menu at $x $y ${w}x$h leaves the left monitor"
    return 1
  fi
}

# The form against the bottom of the shorter right monitor, a right press on the
# picture's lowest pixels.
menu_stays_on_the_short_monitor() {
  local l t r b x y w h
  read -r l t r b < <(sort -n -k4 "$region" | tail -n 1)
  run_at 1600 496
  read -r x y w h < <(right_press_menu $((1600 + l)) $((496 + b - 1))) || return 1
  if ((x < 1280 || x + w > 2560 || y + h > 800)); then
    echo "the menu at $x $y ${w}x$h leaves the right monitor (1280,0 1280x800)"
    return 1
  fi
}

# The form is on the right monitor (from the check before); it goes away.
monitor_removed_form_moves() {
  local x y
  read -r x y _ < <(xp geometry "$P1_WIN")
  ((x >= 1280)) || { echo "the form is not on the right monitor: $x $y"; return 1; }
  xrandr --delmonitor R >>"$E2E_OUT/xrandr.log" 2>&1 || { echo "xrandr --delmonitor failed"; return 1; }
  xp wait-pos "$P1_WIN" 878 "$y" 5000 >/dev/null || { echo "the form is at $(xp geometry "$P1_WIN")"; return 1; }
}

e2e_check "a form placed off every monitor comes up inside the nearest" off_every_monitor_comes_back
e2e_check "a menu near the left monitor's right edge stays on it" menu_stays_on_the_left_monitor
e2e_check "a menu near the shorter monitor's bottom stays on it" menu_stays_on_the_short_monitor
e2e_check "the form moves onto the monitor left when its own goes away" monitor_removed_form_moves
e2e_screenshot monitors-end
e2e_finish
