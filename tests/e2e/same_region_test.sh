#!/usr/bin/env bash
# xprobe same-region, which the window test relies on to compare a shape with the
# form's region: the same pixels in other rects are the same region, any pixel
# more or less is not, and malformed lists are refused. Needs no display.
#   same_region_test.sh XPROBE
set -euo pipefail
xprobe=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/p1-region.XXXXXX")
trap 'rm -rf "$dir"' EXIT
failures=0

# case NAME WANT_STATUS A_LINES B_LINES (lines separated by ';')
case_() {
  local name=$1 want=$2 got=0
  tr ';' '\n' <<<"$3" >"$dir/a"
  tr ';' '\n' <<<"$4" >"$dir/b"
  "$xprobe" same-region "$dir/a" "$dir/b" >"$dir/out" 2>&1 || got=$?
  if ((got == want)); then
    echo "ok   $name"
  else
    echo "FAIL $name: status $got, want $want: $(cat "$dir/out")"
    failures=$((failures + 1))
  fi
}

case_ "identical lists" 0 "0 0 10 10" "0 0 10 10"
case_ "rows merged into one band" 0 "0 0 10 1;0 1 10 2;0 2 10 3" "0 0 10 3"
case_ "split sideways, in another order" 0 "5 0 10 4;0 0 5 4" "0 0 10 4"
case_ "overlapping rects count once" 0 "0 0 6 6;4 4 10 10;4 4 6 6" "0 0 6 6;4 4 10 10"
case_ "empty rects are nothing" 0 "0 0 4 4;7 7 7 9" "0 0 4 4"
case_ "comments and blank lines" 0 "# region;;0 0 2 2" "0 0 2 2"
case_ "both empty" 0 "" ""
case_ "one pixel more" 1 "0 0 10 10;10 0 11 1" "0 0 10 10"
case_ "one pixel less" 1 "0 0 10 10" "0 0 10 10;3 10 4 11"
case_ "shifted by one" 1 "0 0 10 10" "1 0 11 10"
case_ "three numbers" 2 "0 0 10" "0 0 10 10"
case_ "a word" 2 "0 0 ten 10" "0 0 10 10"
case_ "five numbers" 2 "0 0 10 10 1" "0 0 10 10"
case_ "right before left" 2 "10 0 0 10" "0 0 10 10"
case_ "coordinate out of range" 2 "0 0 99999 10" "0 0 10 10"
case_ "too large to compare" 2 "-32768 -32768 32768 32768" "0 0 1 1"

if ((failures > 0)); then exit 1; fi
