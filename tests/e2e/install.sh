#!/usr/bin/env bash
# `cmake --install` into a DESTDIR: the program, a desktop entry that
# desktop-file-validate accepts and whose icon is there in every size it claims
# (the 32 x 32 being the program's own icon), the manual page; and --autostart
# of the installed program writing a valid entry for itself, leaving another
# program's file alone and removing its own. Needs no display.
#   P1_BUILD_DIR  the build to install (build/)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
: "${P1_BUILD_DIR:=$E2E_ROOT/build}"
mkdir -p "$E2E_OUT"
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/p1-install.XXXXXX")
trap e2e_cleanup EXIT
dest=$E2E_TMP/dest
prefix=/usr
DESTDIR=$dest cmake --install "$P1_BUILD_DIR" --prefix "$prefix" >"$E2E_OUT/install.log" 2>&1 ||
  e2e_die "cmake --install failed (see $E2E_OUT/install.log)"
root=$dest$prefix
entry=$root/share/applications/project1.desktop
key() { e2e_desktop_value "$entry" "$1"; }

entry_is_valid() {
  [[ -f $entry ]] || { echo "no $entry"; return 1; }
  desktop-file-validate "$entry"
}

entry_says_what_it_is() {
  local k
  for k in Name Comment Icon Categories; do
    [[ -n $(key "$k") ]] || { echo "no $k"; return 1; }
  done
  [[ $(key Type) == Application ]] || { echo "Type is not Application"; return 1; }
  [[ $(key Categories) == *\; ]] || { echo "Categories does not end in ;"; return 1; }
}

# The window's WM_CLASS class is "Project1" (os/x11/Window.cpp); the package test
# checks it on a real window.
entry_names_the_window_class() { [[ $(key StartupWMClass) == Project1 ]]; }

exec_runs_the_installed_program() {
  local exec
  exec=$(key Exec) || return 1
  read -r exec _ <<<"$exec"
  [[ $exec == /* ]] || exec=$(PATH=$root/bin command -v "$exec") || { echo "Exec's program is not in $prefix/bin"; return 1; }
  [[ -x $exec ]] || { echo "$exec is not executable"; return 1; }
}

icon_is_there() {
  local name found=0 png size
  name=$(key Icon) || return 1
  for png in "$root"/share/icons/hicolor/*/apps/"$name".png; do
    [[ -f $png ]] || continue
    found=$((found + 1))
    size=$(basename "$(dirname "$(dirname "$png")")")
    [[ $(identify -format '%m %wx%h' "$png") == "PNG $size" ]] || { echo "$png is not a $size PNG"; return 1; }
  done
  ((found >= 2)) || { echo "$found sizes of $name in hicolor"; return 1; }
  [[ -f $root/share/icons/hicolor/32x32/apps/$name.png ]] || { echo "no 32x32 $name"; return 1; }
}

# The same pixels, alpha included, as the icon the program carries.
icon_is_the_programs() {
  local png=$root/share/icons/hicolor/32x32/apps/project1.png diff
  diff=$(compare -metric AE "$png" "ico:$P1_BIN_DIR/../generated/MAINICON.ico" null: 2>&1) || true
  [[ $diff == 0 ]] || { echo "$diff pixels differ"; return 1; }
}

man_page_is_there() {
  local page=$root/share/man/man1/Project1.1.gz text opt
  text=$(gzip -dc "$page") || return 1
  for opt in --help --version --form --place --autostart; do
    grep -q -- "${opt//-/\\\\-}" <<<"$text" || { echo "the manual page does not mention $opt"; return 1; }
  done
}

autostart() { XDG_CONFIG_HOME=$E2E_TMP/config "$root/bin/Project1" --autostart "$@"; }
autostart_file=$E2E_TMP/config/autostart/project1.desktop

autostart_on_writes_a_valid_entry() {
  autostart on >/dev/null || return 1
  desktop-file-validate "$autostart_file" || return 1
  [[ $(e2e_desktop_value "$autostart_file" Exec) == "\"$root/bin/Project1\"" ]] || { echo "Exec is not the program"; return 1; }
}

autostart_off_removes_it() {
  autostart off >/dev/null || return 1
  [[ ! -e $autostart_file ]] || { echo "still there"; return 1; }
}

autostart_leaves_other_files_alone() {
  local theirs=$'[Desktop Entry]\nType=Application\nName=Theirs\nExec=theirs\n' rc what
  printf '%s' "$theirs" >"$autostart_file"
  for what in on off; do
    rc=0
    autostart "$what" 2>/dev/null || rc=$?
    ((rc == 1)) || { echo "--autostart $what exited with $rc"; return 1; }
    [[ $(<"$autostart_file") == "${theirs%$'\n'}" ]] || { echo "--autostart $what changed it"; return 1; }
  done
  rm -f "$autostart_file"
}

autostart_refuses_other_words() {
  local rc=0
  autostart maybe 2>/dev/null || rc=$?
  ((rc == 2)) || { echo "exit status $rc"; return 1; }
}

e2e_check "the program is in $prefix/bin" test -x "$root/bin/Project1"
e2e_check "desktop-file-validate accepts the entry" entry_is_valid
e2e_check "the entry has a type, name, comment, icon and categories" entry_says_what_it_is
e2e_check "StartupWMClass is the window's class" entry_names_the_window_class
e2e_check "Exec runs the installed program" exec_runs_the_installed_program
e2e_check "the icon is in hicolor at the sizes of its folders" icon_is_there
e2e_check "the 32x32 icon is the program's own" icon_is_the_programs
e2e_check "the manual page documents the options" man_page_is_there
e2e_check "--autostart on writes a valid entry for the program" autostart_on_writes_a_valid_entry
e2e_check "--autostart off removes it" autostart_off_removes_it
e2e_check "--autostart leaves another program's file alone" autostart_leaves_other_files_alone
e2e_check "--autostart with another word is a usage error" autostart_refuses_other_words
e2e_finish
