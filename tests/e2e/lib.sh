# shellcheck shell=bash disable=SC2034  # its variables are read by the scripts that source it
# End-to-end support, sourced by tests/e2e/*.sh, scripts/run and the startup
# benchmark: a private X server with a window manager (and a tray when asked),
# the program under test, pointer and keyboard input, screenshots, and checks
# that count failures. Whatever is started here is stopped when the shell exits.
#
# Environment (all optional): P1_BIN_DIR (build/bin), P1_PROGRAM, XPROBE, P1_FORM
# (the form resource formdump reads), E2E_OUT (logs and screenshots; build/e2e/<script>).

E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_ROOT=$(cd "$E2E_LIB_DIR/../.." && pwd)
: "${P1_BIN_DIR:=$E2E_ROOT/build/bin}"
: "${P1_PROGRAM:=$P1_BIN_DIR/Project1}"
: "${XPROBE:=$P1_BIN_DIR/xprobe}"
: "${P1_FORM:=$P1_BIN_DIR/../generated/TFORM1.bin}"
: "${E2E_OUT:=$E2E_ROOT/build/e2e/$(basename "$0" .sh)}"
E2E_SCREEN=1280x1024x24
E2E_FAILURES=0
E2E_PIDS=()  # everything we started, stopped in reverse order
E2E_TMP=
E2E_XVFB_PID=
E2E_WM_PID=
E2E_TRAY_PID=
P1_PID=
P1_WIN=
ICON_ID='' ICON_L=0 ICON_T=0 ICON_W=0 ICON_H=0 ICON_X=0 ICON_Y=0
MENU_WIN=
# The main form's window carries the application's title, where the task list reads it.
P1_TITLE=Project1

xp() { "$XPROBE" "$@"; }

e2e_die() {
  printf 'e2e: %s\n' "$*" >&2
  exit 1
}

# ---- processes ---------------------------------------------------------------

# e2e_spawn VAR LOG CMD...: runs CMD in the background, output appended to
# $E2E_OUT/LOG.log, and stores its pid in VAR. CMD is a program, not a shell
# function: a function would run in a subshell, and stopping that leaves the
# program behind.
e2e_spawn() {
  local _var=$1 _log=$2
  shift 2
  "$@" >>"$E2E_OUT/$_log.log" 2>&1 &
  E2E_PIDS+=("$!")
  printf -v "$_var" '%s' "$!"
}

# e2e_spawn_pipe PIDVAR FDVAR CMD...: runs CMD (a program) in the background with
# its output on a new descriptor for `read -u`, which stays readable after CMD ends.
e2e_spawn_pipe() {
  local _pidvar=$1 _fdvar=$2 _fifo _fd
  shift 2
  _fifo=$(mktemp -u "$E2E_TMP/pipe.XXXXXX")
  mkfifo "$_fifo"
  "$@" >"$_fifo" &
  E2E_PIDS+=("$!")
  printf -v "$_pidvar" '%s' "$!"
  exec {_fd}<"$_fifo"
  rm -f "$_fifo"
  printf -v "$_fdvar" '%s' "$_fd"
}

e2e_forget() {
  local keep=() p
  for p in "${E2E_PIDS[@]}"; do [[ $p == "$1" ]] || keep+=("$p"); done
  E2E_PIDS=("${keep[@]}")
}

# e2e_wait_pid PID SECONDS: waits for a child to end; returns its status, or 124
# if it is still running when the time is up. (bash's `wait -n` misses a child
# the shell has already reaped, so xprobe watches the process instead.)
e2e_wait_pid() {
  local pid=$1 rc=0
  if [[ -x $XPROBE ]]; then
    xp wait-pid "$pid" $(($2 * 1000)) || return 124
  elif kill -0 "$pid" 2>/dev/null; then
    return 124
  fi
  wait "$pid" 2>/dev/null || rc=$?
  e2e_forget "$pid"
  return "$rc"
}

# A check's step: the started program ends within SECONDS with status 0.
e2e_program_exits() {
  local rc=0
  e2e_wait_pid "$P1_PID" "$1" || rc=$?
  ((rc != 124)) && P1_PID=
  ((rc == 0)) || { echo "the program ended with status $rc (124: still running)"; return 1; }
}

# Stops one child: TERM, then KILL if it is still there after 5 s.
e2e_stop() {
  local pid=$1 rc=0
  [[ -n $pid ]] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  e2e_wait_pid "$pid" 5 || rc=$?
  if ((rc == 124)); then
    kill -KILL "$pid" 2>/dev/null || true
    e2e_wait_pid "$pid" 5 || true
  fi
  e2e_forget "$pid"
}

e2e_cleanup() {
  local pids=("${E2E_PIDS[@]}") i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do e2e_stop "${pids[i]}"; done
  if [[ -n $E2E_TMP ]]; then rm -rf "$E2E_TMP"; fi
  E2E_TMP=
}

# ---- the desktop -------------------------------------------------------------

# Xvfb picks a free display itself (-displayfd) and writes its number once it
# accepts connections, so parallel tests never race for one. Arguments go to Xvfb
# (-cc CLASS: the default visual's class).
e2e_start_x() {
  local fifo=$E2E_TMP/displayfd num=
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$E2E_SCREEN" "$@" -nolisten tcp -noreset 3>"$fifo" >>"$E2E_OUT/xvfb.log" 2>&1 &
  E2E_XVFB_PID=$!
  E2E_PIDS+=("$E2E_XVFB_PID")
  read -r -t 30 num <"$fifo" || e2e_die "Xvfb did not start (see $E2E_OUT/xvfb.log)"
  [[ $num =~ ^[0-9]+$ ]] || e2e_die "Xvfb gave no display number"
  export DISPLAY=":$num"
  unset WAYLAND_DISPLAY  # the program would take the session's compositor instead
}

e2e_start_tray() {
  e2e_spawn E2E_TRAY_PID trayer trayer --edge bottom --align right --widthtype pixel --width 160 \
    --height 24 --SetDockType true --SetPartialStrut true --transparent false --expand true
  xp wait-tray 15000 || e2e_die "trayer did not take the tray (see $E2E_OUT/trayer.log)"
}

e2e_stop_tray() {
  e2e_stop "$E2E_TRAY_PID"
  E2E_TRAY_PID=
}

# e2e_as_user "$@": as root, runs the calling script again as an unprivileged user
# (p1-e2e) it creates, passing on the test's environment and the names in
# E2E_PASS_ENV; shells and compositors refuse root. Not root: returns.
E2E_USER=p1-e2e
e2e_as_user() {
  ((EUID == 0)) || return 0
  id "$E2E_USER" >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$E2E_USER"
  # Xwayland sockets go there; mutter refuses a folder that isn't root's, open
  # to all and sticky (one made by an earlier unprivileged X server isn't).
  mkdir -p /tmp/.X11-unix
  chown root:root /tmp/.X11-unix
  chmod 1777 /tmp/.X11-unix
  mkdir -p "$E2E_OUT"
  chown -R "$E2E_USER" "$E2E_OUT"
  local pass=() v
  for v in P1_BIN_DIR P1_PROGRAM XPROBE P1_FORM E2E_OUT ${E2E_PASS_ENV:-}; do
    [[ -n ${!v:-} ]] && pass+=("$v=${!v}")
  done
  exec runuser -u "$E2E_USER" -- env -i PATH="$PATH" LANG=C.UTF-8 "${pass[@]}" bash "$0" "$@"
}

# e2e_start_sway CONFIG: sway headless (pixman, no input devices of its own) with
# the configuration file CONFIG, in $XDG_RUNTIME_DIR; once it answers, SWAYSOCK
# and WAYLAND_DISPLAY name it. Sway refuses root: see e2e_as_user.
e2e_start_sway() {
  local end=$((SECONDS + 30))
  e2e_spawn E2E_SWAY_PID sway env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$1"
  until SWAYSOCK=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock") &&
    swaymsg -s "$SWAYSOCK" -t get_version >/dev/null 2>&1; do
    ((SECONDS < end)) || { echo "sway did not start (see $E2E_OUT/sway.log)"; return 1; }
    sleep 0.2
  done
  WAYLAND_DISPLAY=$(basename "$(compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]" | head -n 1)")
  export SWAYSOCK WAYLAND_DISPLAY
}

# e2e_begin NEEDED: cleanup on exit, a fresh output folder and a scratch folder
# (E2E_TMP), once the program NEEDED is built.
e2e_begin() {
  trap e2e_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p "$E2E_OUT"
  rm -f "$E2E_OUT"/*.log
  [[ -x $1 ]] || e2e_die "no $1: build the project first"
  E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/p1-e2e.XXXXXX")
  # The places the program remembers stay with the test, not in the user's home.
  export XDG_STATE_HOME=$E2E_TMP/state
}

# e2e_start [--tray]: X server, window manager (managing windows on return), tray.
e2e_start() {
  e2e_begin "$XPROBE"
  e2e_start_x
  # openbox sets _NET_SUPPORTING_WM_CHECK a moment before it manages windows.
  e2e_spawn E2E_WM_PID openbox openbox --sm-disable
  xp wait-wm 15000 || e2e_die "openbox did not manage windows (see $E2E_OUT/openbox.log)"
  if [[ ${1:-} == --tray ]]; then e2e_start_tray; fi
}

# Starts the program (arguments are passed on) and waits for its main form.
e2e_start_program() {
  [[ -x $P1_PROGRAM ]] || e2e_die "no $P1_PROGRAM: build the project first"
  e2e_spawn P1_PID program "$P1_PROGRAM" "$@"
  P1_WIN=$(xp wait-map "$P1_TITLE" 15000 "$P1_PID") || e2e_die "the main form did not appear (see $E2E_OUT/program.log)"
}

e2e_stop_program() {
  e2e_stop "$P1_PID"
  P1_PID=
}

# ---- input and output ----------------------------------------------------------

e2e_screenshot() { import -silent -window root "$E2E_OUT/$1.png"; }

e2e_click() { xdotool mousemove "$2" "$3" click "$1"; }

e2e_keys() { xdotool key --delay 40 "$@"; }

# e2e_drag BUTTON X Y DX DY [WIN]: presses at X Y, moves by DX DY in steps and
# releases. A move run by the window manager starts only once it has read the
# program's request, and motion before that is lost; it grabs the pointer with a
# cursor of its own then, so the steps wait for another cursor: up to 5 s when WIN
# is given (the drag should move it; Wine on a loaded machine has taken over 2 s
# to ask), else 0.5 s (it should not). With WIN, the button is held until WIN has
# moved by DX DY (or 3 s have passed).
# Wine now and then loses a press outright (seen once in about 200 local runs, and
# in CI): it never asks the window manager for the move, a root-window monitor saw
# no request at all.
# So the Wine tests set E2E_DRAG_TRIES=2: with WIN, a press that starts no move
# within the 5 s is released and made once more, and the test's output says so.
# The native tests keep one try: there a lost press is our fault.
# xdotool syncs with the server when it exits, so its requests are handled in order.
e2e_drag() {
  local b=$1 x=$2 y=$3 dx=$4 dy=$5 win=${6:-} steps=8 i x0 y0 cursor moves=() try
  if [[ -n $win ]]; then read -r x0 y0 _ < <(xp geometry "$win"); fi
  for ((i = 1; i <= steps; i++)); do
    moves+=(mousemove $((x + dx * i / steps)) $((y + dy * i / steps)))
  done
  for ((try = 1; ; try++)); do
    xdotool mousemove "$x" "$y"
    cursor=$(xp cursor)
    xdotool mousedown "$b"
    if [[ -z $win ]]; then
      xp wait-cursor-not "$cursor" 500 >/dev/null || true
      break
    fi
    if xp wait-cursor-not "$cursor" 5000 >/dev/null || ((try >= ${E2E_DRAG_TRIES:-1})); then break; fi
    echo "e2e_drag: the press at $x,$y started no window-manager move in 5 s; pressing again" >&2
    xdotool mouseup "$b" mousemove $((x + 1)) "$y"  # so that the next press comes with motion, as the first
    sleep 0.5
  done
  xdotool "${moves[@]}"
  if [[ -n $win ]] && ! xp wait-pos "$win" $((x0 + dx)) $((y0 + dy)) 1000 >/dev/null; then
    xdotool mousemove $((x + dx + 1)) $((y + dy)) mousemove $((x + dx)) $((y + dy))
    xp wait-pos "$win" $((x0 + dx)) $((y0 + dy)) 2000 >/dev/null || true
  fi
  xdotool mouseup "$b"
}

# ---- the tray icon and its menu -------------------------------------------------

# Waits for exactly one docked icon; sets ICON_ID, ICON_L, ICON_T, ICON_W, ICON_H and
# its middle ICON_X, ICON_Y.
e2e_tray_icon() {
  local line
  line=$(xp wait-tray-icons 1 5000) || return 1
  read -r ICON_ID ICON_L ICON_T ICON_W ICON_H <<<"$line"
  ICON_X=$((ICON_L + ICON_W / 2))
  ICON_Y=$((ICON_T + ICON_H / 2))
}

# A check: one icon docks, at a size a tray gives icons.
e2e_icon_docks() {
  e2e_tray_icon || { echo "no icon docked"; return 1; }
  if ((ICON_W < 12 || ICON_W > 32 || ICON_H < 12 || ICON_H > 32)); then
    echo "the icon is ${ICON_W}x${ICON_H}"
    return 1
  fi
}

# e2e_tray_menu BUTTON: clicks the icon with BUTTON and waits for the popup menu;
# sets MENU_WIN. Windows already open are listed first, so a fast menu isn't missed.
# A press within the double-click time (500 ms) of the previous one on the icon is
# a double click, which opens no menu: the clicks are kept further apart.
E2E_ICON_CLICK_MS=0
e2e_tray_menu() {
  local open line wait
  open=$(xp overrides | tr '\n' ' ')
  wait=$((E2E_ICON_CLICK_MS + 600 - $(date +%s%3N)))
  if ((wait > 0)); then sleep "$(printf '0.%03d' "$wait")"; fi
  E2E_ICON_CLICK_MS=$(date +%s%3N)
  e2e_click "$1" "$ICON_X" "$ICON_Y"
  # shellcheck disable=SC2086  # a list of ids
  line=$(xp wait-override 3000 40 -- $open) || return 1
  MENU_WIN=${line%% *}
  xp wait-quiet "$MENU_WIN" 200 2000 >/dev/null || true
}

# e2e_tray_choose KEY...: opens the menu with the right button, then types KEYs.
e2e_tray_choose() {
  e2e_tray_menu 3 || { echo "the tray menu did not open"; return 1; }
  e2e_keys "$@"
  xp wait-gone "$MENU_WIN" 3000 || { echo "the tray menu stayed open"; return 1; }
}

# Whether WIN is stacked above every other client but docks.
e2e_on_top() {
  local w after=0
  for w in $(xp stacking); do
    if ((after)) && ! xp type "$w" | e2e_in_list _NET_WM_WINDOW_TYPE_DOCK; then
      echo "window $w is above $1"
      return 1
    fi
    [[ $w == "$1" ]] && after=1
  done
  ((after)) || { echo "window $1 is not in the stacking list"; return 1; }
}

# ---- checks ------------------------------------------------------------------

# e2e_check WHAT CMD...: one check; CMD fails by returning non-zero.
e2e_check() {
  local what=$1
  shift
  if "$@"; then
    printf 'ok   %s\n' "$what"
  else
    printf 'FAIL %s\n' "$what"
    E2E_FAILURES=$((E2E_FAILURES + 1))
  fi
}

e2e_finish() {
  if ((E2E_FAILURES > 0)); then
    printf '%d check(s) failed; logs and screenshots in %s\n' "$E2E_FAILURES" "$E2E_OUT"
    exit 1
  fi
}

# Whether the client point X Y lies in a region file of "L T R B" lines.
e2e_region_has() {
  awk -v x="$2" -v y="$3" 'NF == 4 && x >= $1 && y >= $2 && x < $3 && y < $4 { found = 1 } END { exit !found }' "$1"
}

# The region the program should cut its window to, as "L T R B" lines, read by
# formdump from the form resource the build made.
e2e_expected_region() { "$P1_BIN_DIR/formdump" --region "$P1_FORM" >"$1"; }

# e2e_region_masks REGION_FILE W H INSIDE OUTSIDE: W x H pictures, white inside the
# region and black outside it (INSIDE), and the other way round (OUTSIDE).
e2e_region_masks() {
  local draw=() l t r b
  while read -r l t r b; do draw+=(-draw "rectangle $l,$t $((r - 1)),$((b - 1))"); done <"$1"
  convert -size "$2x$3" xc:black -fill white "${draw[@]}" "$4"
  convert "$4" -negate "$5"
}

# e2e_masked IMAGE MASK OUT: the image's pixels where the mask is white, black elsewhere.
e2e_masked() { convert "$1" -alpha off +repage "$2" -compose multiply -composite "$3"; }

# Whether two pictures have the very same pixels.
e2e_same_pixels() { [[ $(compare -metric AE "$1" "$2" null: 2>&1) == 0 ]]; }

# e2e_form_drawn REGION_FILE: writes the started form's expected region to
# REGION_FILE, then takes a screenshot once the form has stopped drawing.
e2e_form_drawn() {
  e2e_expected_region "$1" || e2e_die "formdump --region failed"
  xp wait-quiet "$P1_WIN" 300 5000 || true
  e2e_screenshot window
}

# Whether the window's shape (a file from `xprobe shape WIN KIND`) is the expected
# region. The server re-bands rects, so this compares covered pixels.
e2e_same_region() {
  local out
  out=$(xp same-region "$1" "$2") || { echo "$out"; return 1; }
}

e2e_in_list() { grep -qx "$1"; }

# e2e_desktop_value FILE KEY: the value of KEY in the [Desktop Entry] group of a
# desktop entry file; fails if there is none.
e2e_desktop_value() {
  awk -v key="$2" '
    /^\[/ { main = ($0 == "[Desktop Entry]"); next }
    main && index($0, key "=") == 1 { print substr($0, length(key) + 2); found = 1; exit }
    END { exit !found }' "$1"
}
