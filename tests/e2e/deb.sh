#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The .deb: CPack makes it from the build, lintian finds no errors in it, apt-get
# installs it on this machine, the program starts from its desktop entry's Exec
# line and shows its form with the WM_CLASS the entry names, and the package goes
# again without a trace: afterwards dpkg knows exactly the packages it knew before.
# Needs root (or sudo without a password); skipped otherwise, and when a package
# of that name is installed already (it is not ours to remove). One run at a time
# on the machine: a lock outside the build serialises runs from other trees.
#   P1_BUILD_DIR  the build to package (build/)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
: "${P1_BUILD_DIR:=$E2E_ROOT/build}"
package=project1

skip() {
  printf 'skipped: %s\n' "$*"
  exit 77
}

as_root=()
if ((EUID != 0)); then
  sudo -n true 2>/dev/null || skip "needs root or sudo without a password"
  as_root=(sudo -n)
fi
command -v apt-get >/dev/null || skip "no apt-get"
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=600)

lockdir=/run/lock
[[ -w $lockdir ]] || lockdir=${TMPDIR:-/tmp}
exec {lock}>>"$lockdir/project1-deb-test.lock"
flock -w 900 "$lock" || e2e_die "another run of this test held the lock for 15 minutes"

installed() { dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Abbrev}\n' 2>/dev/null | awk '$2 ~ /^[ih]i/ { print $1 }' | sort; }
if dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^.i'; then
  skip "$package is installed on this machine already"
fi

e2e_start
before=$E2E_OUT/packages.before
installed >"$before"

# The package and whatever it pulled in, purged.
remove_package() {
  local extra
  dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^.[^n]' || return 0
  mapfile -t extra < <(comm -13 "$before" <(installed) | grep -v "^$package:" || true)
  "${apt[@]}" purge "$package" "${extra[@]}" >>"$E2E_OUT/apt.log" 2>&1
}
deb_cleanup() {
  remove_package || echo "could not remove $package (see $E2E_OUT/apt.log)" >&2
  e2e_cleanup
}
trap deb_cleanup EXIT

cpack -G DEB --config "$P1_BUILD_DIR/CPackConfig.cmake" -B "$E2E_TMP/pkg" >"$E2E_OUT/cpack.log" 2>&1 ||
  e2e_die "cpack failed (see $E2E_OUT/cpack.log)"
deb=$(echo "$E2E_TMP"/pkg/"$package"_*.deb)
[[ -f $deb ]] || e2e_die "cpack made no $package .deb (see $E2E_OUT/cpack.log)"

lintian_has_no_errors() {
  command -v lintian >/dev/null || { echo "lintian is not installed"; return 1; }
  lintian --fail-on error "$deb" 2>&1 | grep -v 'root privileges' | tee "$E2E_OUT/lintian.log"
  return "${PIPESTATUS[0]}"
}

declares_its_libraries() {
  local depends recommends lib
  depends=$(dpkg-deb -f "$deb" Depends) recommends=$(dpkg-deb -f "$deb" Recommends)
  for lib in libc6 libx11-6 libxext6 libxinerama1 libfreetype6 libfontconfig1; do
    [[ $depends == *"$lib"* ]] || { echo "Depends lacks $lib: $depends"; return 1; }
  done
  for lib in libwayland-client0 libxkbcommon0 libdbus-1-3; do
    [[ $recommends == *"$lib"* ]] || { echo "Recommends lacks $lib: $recommends"; return 1; }
  done
}

holds_the_entry_and_icons() {
  local files
  files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
  for f in ./usr/bin/Project1 ./usr/share/applications/project1.desktop ./usr/share/icons/hicolor/32x32/apps/project1.png \
    ./usr/share/icons/hicolor/256x256/apps/project1.png ./usr/share/man/man1/Project1.1.gz; do
    grep -qx -- "$f" <<<"$files" || { echo "no $f"; return 1; }
  done
}

e2e_check "lintian finds no errors" lintian_has_no_errors
e2e_check "it declares the libraries the program loads" declares_its_libraries
e2e_check "it holds the program, the entry, the icons and the manual page" holds_the_entry_and_icons

# apt-get wants a path that it can't take for a package name.
"${apt[@]}" install "$(realpath "$deb")" >"$E2E_OUT/apt.log" 2>&1 || e2e_die "apt-get install failed (see $E2E_OUT/apt.log)"
entry=/usr/share/applications/project1.desktop
e2e_check "the package owns the program" dpkg -S /usr/bin/Project1

# The Exec line's program, found as the desktop would find it; no field codes in ours.
exec_line=$(e2e_desktop_value "$entry" Exec) || e2e_die "no Exec in $entry"
read -r -a argv <<<"$exec_line"
[[ "${argv[*]}" != *%* ]] || e2e_die "unexpected field code in Exec=$exec_line"
P1_PROGRAM=$(PATH=/usr/local/bin:/usr/bin:/bin command -v "${argv[0]}") || e2e_die "Exec's ${argv[0]} is not on the PATH"
e2e_check "Exec runs the installed program" test "$P1_PROGRAM" = /usr/bin/Project1
e2e_start_program "${argv[@]:1}"

wm_class_is_the_entrys() {
  local want got
  want=$(e2e_desktop_value "$entry" StartupWMClass) || { echo "no StartupWMClass"; return 1; }
  got=$(xprop -id "$P1_WIN" WM_CLASS) || return 1
  [[ $got =~ ,\ \"([^\"]*)\"$ && ${BASH_REMATCH[1]} == "$want" ]] || { echo "$got, the entry says $want"; return 1; }
}
e2e_check "the installed program shows its form with the entry's WM_CLASS" wm_class_is_the_entrys
e2e_stop_program

remove_package || e2e_die "apt-get purge failed (see $E2E_OUT/apt.log)"
no_files_left() {
  local f
  for f in /usr/bin/Project1 "$entry" /usr/share/icons/hicolor/32x32/apps/project1.png /usr/share/doc/$package; do
    [[ ! -e $f ]] || { echo "$f is still there"; return 1; }
  done
}
e2e_check "removing it leaves none of its files behind" no_files_left
same_packages() {
  diff "$before" <(installed) || { echo "the installed packages changed"; return 1; }
}
e2e_check "dpkg knows the same packages as before" same_packages
e2e_finish
