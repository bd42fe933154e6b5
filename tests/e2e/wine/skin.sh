#!/usr/bin/env bash
# A skin of one's own under Wine: the PNG with a hole, a notch and a detached dot
# (see ../skin_pictures.sh), made into a form by the native mkform and run by
# Project1.exe --form: the window's shape covers exactly the picture's opaque
# pixels; a form that fails to read, or is no file at all, exits with 2 and shows
# no form.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$here/../lib.sh"
# shellcheck source-path=SCRIPTDIR source=wine.sh
source "$here/wine.sh"
# shellcheck source-path=SCRIPTDIR source=../skin_pictures.sh
source "$here/../skin_pictures.sh"

[[ -x $P1_BIN_DIR/mkform ]] || wine_skip "no $P1_BIN_DIR/mkform: build the native preset first"
wine_start
skin_pictures "$E2E_OUT"
"$P1_BIN_DIR/mkform" --skin "$E2E_OUT/skin.png" -o "$E2E_OUT/skin.bin" || e2e_die "mkform failed"
skin_expected "$E2E_OUT/skin.png" >"$E2E_OUT/expected" || e2e_die "cannot read the picture"
form=$(winepath -w "$E2E_OUT/skin.bin")

e2e_spawn P1_PID program wine "$P1_EXE" --form "$form"
P1_WIN=$(xp wait-map Form1 60000) || e2e_die "the form did not appear (see $E2E_OUT/program.log)"
xp wait-quiet "$P1_WIN" 300 5000 >/dev/null || true
e2e_screenshot skin

shape_covers_picture() {
  xp shape "$P1_WIN" bounding >"$E2E_OUT/shape.bounding"
  e2e_same_region "$E2E_OUT/expected" "$E2E_OUT/shape.bounding"
}
size_is_picture() {
  [[ $(xp geometry "$P1_WIN") == *" 160 120" ]] || { echo "geometry $(xp geometry "$P1_WIN")"; return 1; }
}
e2e_check "the form is the picture's size" size_is_picture
e2e_check "its shape covers exactly the picture's opaque pixels" shape_covers_picture
e2e_stop_program

bad_form_fails() {
  local rc=0
  "$P1_BIN_DIR/formconv" "$E2E_OUT/skin.bin" "$E2E_OUT/skin.txt" || { echo "formconv failed"; return 1; }
  sed 's/object TopMost1: TTopMost/object TopMost1: TButton/' "$E2E_OUT/skin.txt" >"$E2E_OUT/bad.txt"
  wine "$P1_EXE" --form "$(winepath -w "$E2E_OUT/bad.txt")" >/dev/null 2>&1 || rc=$?
  ((rc == 2)) || { echo "status $rc"; return 1; }
}
e2e_check "a form that fails to read exits with 2" bad_form_fails

# What is no regular file is refused at once, as on Linux: a folder, a device.
no_file_fails() {
  local form rc
  for form in "$(winepath -w "$E2E_OUT")" NUL; do
    rc=0
    timeout 60 wine "$P1_EXE" --form "$form" >/dev/null 2>&1 || rc=$?
    ((rc == 2)) || { echo "--form $form: status $rc (124: still running)"; return 1; }
  done
}
e2e_check "a folder or a device as the form exits with 2" no_file_fails
e2e_finish
