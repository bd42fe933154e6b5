#!/usr/bin/env bash
# A skin of one's own: pictures with a hole, a notch and a detached dot (PNG with
# alpha, BMP by its bottom-left colour) made into forms by mkform, in binary and
# in text, run with --form: the window's shape, bounding and input, covers
# exactly the picture's opaque pixels. A form that fails to read exits with 2
# and one line.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
# shellcheck source-path=SCRIPTDIR source=skin_pictures.sh
source "$here/skin_pictures.sh"

e2e_start
skin_pictures "$E2E_OUT"

# shape_covers_picture PICTURE FORM: runs the program with FORM and compares its shapes with PICTURE.
shape_covers_picture() {
  local kind
  skin_expected "$1" >"$E2E_OUT/expected" || { echo "cannot read $1"; return 1; }
  e2e_start_program --form "$2"
  xp wait-quiet "$P1_WIN" 300 5000 >/dev/null || true
  e2e_screenshot "$(basename "$2")"
  for kind in bounding input; do
    xp shape "$P1_WIN" "$kind" >"$E2E_OUT/shape.$kind"
    e2e_same_region "$E2E_OUT/expected" "$E2E_OUT/shape.$kind" || { echo "($kind shape)"; e2e_stop_program; return 1; }
  done
  [[ $(xp geometry "$P1_WIN") == *" 160 120" ]] || { echo "geometry $(xp geometry "$P1_WIN")"; e2e_stop_program; return 1; }
  e2e_stop_program
}

make_form() { "$P1_BIN_DIR/mkform" --skin "$E2E_OUT/$1" "${@:3}" -o "$E2E_OUT/$2"; }

e2e_check "mkform makes forms of a PNG and a BMP, binary and text" \
  eval 'make_form skin.png skin-png.txt && make_form skin.bmp skin-bmp.bin --buttons'
e2e_check "the PNG's form (text) is cut to its opaque pixels" shape_covers_picture "$E2E_OUT/skin.png" "$E2E_OUT/skin-png.txt"
e2e_check "the BMP's form (binary) is cut to its opaque pixels" shape_covers_picture "$E2E_OUT/skin.bmp" "$E2E_OUT/skin-bmp.bin"

# A form that is visible, has its region made, and then names a class nobody registered.
bad_form_fails() {
  local bad=$E2E_OUT/bad.txt out rc=0
  sed -e '0,/^  Left = /s//  Visible = True\n  Left = /' -e 's/object TopMost1: TTopMost/object TopMost1: TButton/' \
    "$E2E_OUT/skin-png.txt" >"$bad"
  out=$("$P1_PROGRAM" --form "$bad" 2>&1) || rc=$?
  ((rc == 2)) || { echo "status $rc"; return 1; }
  [[ $out == "Project1: $bad: Error reading Form1: Class TButton not found" ]] || { echo "said: $out"; return 1; }
}
# (That nothing is shown before the form is read whole is pinned by the unit tests,
# which see every call the program makes.)
e2e_check "a bad form exits with 2 and one line naming the file, the place and the fault" bad_form_fails
e2e_finish
