#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# Project1.exe --autostart under Wine: `on` puts the program's quoted path in the
# current user's Run key, `off` takes it out again, and a value of that name that
# another program wrote is left as it is (exit status 1); another word is a usage
# error (2).
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$here/../lib.sh"
# shellcheck source-path=SCRIPTDIR source=wine.sh
source "$here/wine.sh"

run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
wine_start

autostart() { wine "$P1_EXE" --autostart "$@" >>"$E2E_OUT/program.log" 2>&1; }
# The value's data, or nothing when there is no such value.
run_value() { wine reg query "$run_key" /v project1 2>/dev/null | tr -d '\r' | sed -n 's/^ *project1 *REG_SZ *//p'; }
status_of() {
  local rc=0
  autostart "$@" || rc=$?
  echo "$rc"
}

on_sets_the_value() {
  local rc value
  rc=$(status_of on)
  value=$(run_value)
  ((rc == 0)) || { echo "exit status $rc"; return 1; }
  [[ $value =~ ^\"[A-Z]:\\.*\\Project1\.exe\"$ ]] || { echo "the value is '$value'"; return 1; }
}

off_removes_it() {
  local rc
  rc=$(status_of off)
  ((rc == 0)) || { echo "exit status $rc"; return 1; }
  [[ -z $(run_value) ]] || { echo "the value is still there"; return 1; }
}

leaves_another_programs_value() {
  local theirs='"C:\other\tool.exe" /quiet' what rc
  wine reg add "$run_key" /v project1 /t REG_SZ /d "$theirs" /f >/dev/null 2>&1 || return 1
  for what in on off; do
    rc=$(status_of "$what")
    ((rc == 1)) || { echo "--autostart $what: exit status $rc"; return 1; }
    [[ $(run_value) == "$theirs" ]] || { echo "--autostart $what changed it to '$(run_value)'"; return 1; }
  done
  wine reg delete "$run_key" /v project1 /f >/dev/null 2>&1
}

e2e_check "--autostart on puts the program in the Run key" on_sets_the_value
e2e_check "--autostart on again keeps it" on_sets_the_value
e2e_check "--autostart off takes it out" off_removes_it
e2e_check "another program's value stays" leaves_another_programs_value
e2e_check "another word is a usage error" test "$(status_of sometimes)" = 2
e2e_finish
