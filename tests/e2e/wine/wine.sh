# shellcheck shell=bash disable=SC2034  # its variables are read by the scripts that source it
# Support for the tests of Project1.exe under Wine, sourced after ../lib.sh: the
# program runs in the prefix that prefix.sh made, on the private X server of
# lib.sh, and Wine goes away with the X server when the script ends.
#
# Environment (set by CMake): P1_EXE (Project1.exe), WINEPREFIX, P1_BIN_DIR and
# XPROBE (the native build's programs), P1_FORM (the form stream the program embeds).

export WINEDEBUG=-all
# Wine now and then loses a press (see e2e_drag): drags that must move get a second.
E2E_DRAG_TRIES=2
export WINEDLLOVERRIDES="mscoree,mshtml="
: "${P1_EXE:?}" "${WINEPREFIX:?}"

wine_skip() {
  printf 'skipped: %s\n' "$*"
  exit 77
}

command -v wine >/dev/null || wine_skip "wine is not installed"
[[ -x $XPROBE ]] || wine_skip "no $XPROBE: build the native tests first"
[[ -f $WINEPREFIX/system.reg ]] || e2e_die "no Wine prefix in $WINEPREFIX (the wine_prefix test makes it)"
[[ -f $P1_EXE ]] || e2e_die "no $P1_EXE: build the mingw preset first"

wine_cleanup() {
  wineserver -k 2>/dev/null || true  # the program and Wine's own processes (explorer)
  wineserver -w 2>/dev/null || true
  e2e_cleanup
}

# wine_start [--tray]: the desktop of lib.sh, with Wine stopped at the end.
wine_start() {
  e2e_start "$@"
  trap wine_cleanup EXIT
  # The prefix is shared by the Wine tests: no place remembered by one of them.
  rm -rf "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Project1"
}

# Starts Project1.exe and waits for its main form; Wine's first start in a prefix
# is slow, hence the long wait.
wine_start_program() {
  e2e_spawn P1_PID program wine "$P1_EXE"
  P1_WIN=$(xp wait-map Form1 60000) || e2e_die "the main form did not appear (see $E2E_OUT/program.log)"
}

# The X window of the application window: the program's task-list entry.
wine_app_window() {
  local w
  for w in $(xp client-list); do
    if [[ $(xprop -id "$w" WM_NAME 2>/dev/null) == *'"Project1"'* ]]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# Whether the program has a task-list entry that is not its form.
wine_in_task_list() {
  local app
  app=$(wine_app_window) || { echo "no application window in the client list"; return 1; }
  if xp state "$app" | e2e_in_list _NET_WM_STATE_SKIP_TASKBAR; then
    echo "the application window skips the taskbar"
    return 1
  fi
}

# wine_menu_choose BUTTON ITEM: opens the tray menu with BUTTON and clicks ITEM
# (0 Show, 1 Hide, 3 Exit; 2 is the separator). Wine's menus are three text rows
# of one height and a separator of 9 pixels inside a 3-pixel border.
wine_menu_choose() {
  local x y w h row y0
  e2e_tray_menu "$1" || { echo "the tray menu did not open"; return 1; }
  read -r x y w h < <(xp geometry "$MENU_WIN") || return 1
  row=$(((h - 6 - 9) / 3))
  case $2 in
    0 | 1) y0=$((y + 3 + row * $2 + row / 2)) ;;
    3) y0=$((y + h - 3 - row / 2)) ;;
    *) echo "no item $2"; return 1 ;;
  esac
  e2e_click 1 $((x + w / 2)) "$y0"
  xp wait-gone "$MENU_WIN" 3000 || { echo "the tray menu stayed open"; return 1; }
}
