# shellcheck shell=bash
# StatusNotifierItem support for the end-to-end tests, sourced after lib.sh: a
# private session bus, the watcher's list, the item's menu and screen crops.

# sni_need PROGRAM...: ends the test as skipped (77) when one is missing.
sni_need() {
  local p
  for p in "$@"; do
    command -v "$p" >/dev/null || { echo "skipped: no $p (scripts/deps e2e-desktops)"; exit 77; }
  done
}

# Runs the calling script again inside a private session bus of its own (once).
sni_private_bus() {
  if [[ -z ${P1_E2E_PRIVATE_BUS:-} ]]; then
    # GTK would otherwise look for accessibility and settings services on the bus.
    P1_E2E_PRIVATE_BUS=1 NO_AT_BRIDGE=1 GTK_A11Y=none GSETTINGS_BACKEND=memory GIO_USE_VFS=local \
      exec dbus-run-session --config-file="$E2E_LIB_DIR/session-bus.conf" -- bash "$0" "$@"
  fi
}

declare -A SNI_UNIQUE=()  # an item's bus name -> the unique name that owned it

sni_name() { echo "org.kde.StatusNotifierItem-$1-1"; }

sni_registered() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>/dev/null
}

# sni_wait_registered NAME yes|no SECONDS: until the watcher lists the item that
# owns NAME (or not): by NAME, or by the unique name of its connection for an item
# registered by its object path (":1.5/path", ":1.5@path" or ":1.5", as watchers
# differ).
sni_wait_registered() {
  local name=$1 want=$2 end=$((SECONDS + $3)) list unique=${SNI_UNIQUE[$1]:-} owner
  while :; do
    if owner=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetNameOwner "$name" 2>/dev/null) && [[ $owner =~ \'(:[0-9.]+)\' ]]; then
      unique=${BASH_REMATCH[1]}
      SNI_UNIQUE[$name]=$unique
    fi
    list=$(sni_registered || true)
    if [[ $list == *"'$name"* || (-n $unique && ($list == *"'$unique/"* || $list == *"'$unique@"* || $list == *"'$unique'"*)) ]]; then
      [[ $want == yes ]] && return 0
    else
      [[ $want == no ]] && return 0
    fi
    ((SECONDS < end)) || { echo "watcher list: ${list:-none}"; return 1; }
    sleep 0.2
  done
}

# sni_wait_bus_name NAME SECONDS: until NAME has an owner on the bus.
sni_wait_bus_name() {
  local end=$((SECONDS + $2))
  until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

sni_layout() {
  gdbus call --session --dest "$1" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []'
}

# The layout has the popup menu's four items in order, the third a separator, each
# under an id of its own.
sni_layout_has_items() {
  local layout rest part ids
  layout=$(sni_layout "$1") || { echo "GetLayout failed"; return 1; }
  rest=$layout
  for part in "{'label': <'Показать'>, 'enabled': <true>" "{'label': <'Спрятать'>, 'enabled': <true>" \
    "{'type': <'separator'>}" "{'label': <'Выход'>, 'enabled': <true>"; do
    [[ $rest == *"$part"* ]] || { echo "no $part in order in: $layout"; return 1; }
    rest=${rest#*"$part"}
  done
  ids=$(grep -oE '<\(([0-9]+), \{' <<<"$layout" | sort -u | wc -l)
  ((ids == 4)) || { echo "$ids distinct ids for 4 items in: $layout"; return 1; }
}

# sni_menu_path NAME: the object path the item's Menu property names.
sni_menu_path() {
  local out
  out=$(gdbus call --session --dest "$1" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu) || return 1
  [[ $out =~ \'(/[^\']*)\' ]] || { echo "Menu: $out" >&2; return 1; }
  echo "${BASH_REMATCH[1]}"
}

# sni_menu_layout NAME: GetLayout of the whole menu at the path the item names.
sni_menu_layout() {
  local path
  path=$(sni_menu_path "$1") || return 1
  gdbus call --session --dest "$1" --object-path "$path" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []'
}

# sni_menu_id NAME LABEL: the id of the menu's item labelled LABEL, read from
# its layout (ids are the menu's own business, not positions).
sni_menu_id() {
  local layout id
  layout=$(sni_menu_layout "$1") || return 1
  id=$(grep -oP "\((-?\d+), \{[^}]*'label': <'\Q$2\E'>" <<<"$layout" | grep -oP '^\(\K-?\d+' | head -n 1)
  [[ -n $id ]] || { echo "no item labelled $2 in: $layout" >&2; return 1; }
  echo "$id"
}

# sni_choose NAME LABEL: the host's click on the menu item labelled LABEL.
sni_choose() {
  local path id
  path=$(sni_menu_path "$1") || return 1
  id=$(sni_menu_id "$1" "$2") || return 1
  gdbus call --session --dest "$1" --object-path "$path" --method com.canonical.dbusmenu.Event "$id" clicked \
    '<int32 0>' 0 >/dev/null
}

# The layout has the popup menu's items in order, found by their labels:
# Показать, Спрятать, a separator, Выход.
sni_layout_has_labels() {
  local layout rest part
  layout=$(sni_menu_layout "$1") || { echo "GetLayout failed"; return 1; }
  rest=$layout
  for part in "'label': <'Показать'>, 'enabled': <true>" "'label': <'Спрятать'>, 'enabled': <true>" \
    "'type': <'separator'>" "'label': <'Выход'>, 'enabled': <true>"; do
    [[ $rest == *"$part"* ]] || { echo "no $part in order in: $layout"; return 1; }
    rest=${rest#*"$part"}
  done
}

# sni_differs A B: whether two images differ in more than a few pixels.
sni_differs() {
  local n
  n=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  n=${n%% *}
  [[ $n =~ ^[0-9.e+]+$ ]] || { echo "compare: $n"; return 1; }
  awk -v n="$n" 'BEGIN { exit !(n > 8) }'
}

# sni_wait_frames GRAB SECONDS: grabs crops with GRAB FILE until two in a row
# differ (the icon animates); fails when none did.
sni_wait_frames() {
  local grab=$1 end=$((SECONDS + $2)) prev=$E2E_TMP/frame-a.png next=$E2E_TMP/frame-b.png
  "$grab" "$prev"
  while ((SECONDS < end)); do
    sleep 0.1
    "$grab" "$next"
    sni_differs "$prev" "$next" >/dev/null && return 0
  done
  echo "the tray area did not change"
  return 1
}

# sni_wait_like GRAB REFERENCE SECONDS: until the crop matches REFERENCE again.
sni_wait_like() {
  local grab=$1 ref=$2 end=$((SECONDS + $3)) now=$E2E_TMP/like.png
  while :; do
    "$grab" "$now"
    sni_differs "$ref" "$now" >/dev/null || return 0
    ((SECONDS < end)) || {
      cp "$now" "$E2E_OUT/not-empty.png"
      cp "$ref" "$E2E_OUT/empty.png"
      echo "the tray area did not go back to its empty state (see $E2E_OUT/not-empty.png, empty.png)"
      return 1
    }
    sleep 0.2
  done
}

# sni_exit_ends_and_leaves NAME GRAB EMPTY: Exit from the item's menu ends the
# program with status 0, the item leaves the watcher and GRAB's crop goes back to
# EMPTY.
sni_exit_ends_and_leaves() {
  sni_choose "$1" Выход || return 1
  e2e_program_exits 20 || return 1
  sni_wait_registered "$1" no 10 || return 1
  sni_wait_like "$2" "$3" 10
}
