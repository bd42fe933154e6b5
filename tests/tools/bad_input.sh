#!/usr/bin/env bash
# The tools on bad input: exit status 2 and one line on stderr naming the file
# and the fault, and no output file left behind, whole or partial; and the
# program's command line.
#   bad_input.sh BIN_DIR
set -euo pipefail
bin=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/p1-tools.XXXXXX")
trap 'rm -rf "$dir"' EXIT
failures=0
printf 'GIF89a' >"$dir/not-a-picture.gif"
# A 1 x 1 BMP, 24 bits per pixel.
printf 'BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x10\x20\x30\0' >"$dir/dot.bmp"
printf 'object A: TA\n  B = (\nend\n' >"$dir/bad.txt"
printf 'TPF0\x02TA\x01A\x01B\x0c\x50\x00\x00\x00x' >"$dir/bad.bin"

# case_ NAME PATTERN CMD...: CMD must fail with 2, say one line matching PATTERN, and leave no $dir/out*.
case_() {
  local name=$1 pattern=$2 rc=0 err
  shift 2
  "$@" >/dev/null 2>"$dir/err" || rc=$?
  err=$(cat "$dir/err")
  if ((rc == 2)) && [[ $(wc -l <"$dir/err") == 1 && $err == $pattern ]] && ! compgen -G "$dir/out*" >/dev/null; then
    echo "ok   $name"
  else
    echo "FAIL $name: status $rc, said: $err; left: $(ls "$dir")"
    failures=$((failures + 1))
  fi
}

case_ "mkform, a file that is no picture" "mkform: $dir/not-a-picture.gif: neither a BMP nor a PNG picture" \
  "$bin/mkform" --skin "$dir/not-a-picture.gif" -o "$dir/out.bin"
case_ "mkform, a missing picture" "mkform: $dir/none.png: Cannot open file*" \
  "$bin/mkform" --skin "$dir/none.png" -o "$dir/out.bin"
case_ "mkform, a folder that is not there" "mkform: $dir/no/out.bin: Cannot write file*" \
  "$bin/mkform" --skin "$dir/dot.bmp" -o "$dir/no/out.bin"
case_ "formconv, bad text" "formconv: $dir/bad.txt: line 3, column 1: a value expected" \
  "$bin/formconv" "$dir/bad.txt" "$dir/out.bin"
case_ "formconv, bad stream" "formconv: $dir/bad.bin: Error reading A.B: Value length 80 runs past the end of the stream" \
  "$bin/formconv" "$dir/bad.bin" "$dir/out.txt"
case_ "formdump, bad stream" "formdump: $dir/bad.bin: Error reading A.B: *" "$bin/formdump" "$dir/bad.bin"
case_ "formdump, usage" "usage: formdump*" "$bin/formdump"
case_ "formconv, usage" "usage: formconv*" "$bin/formconv" "$dir/bad.txt"

# Project1's own options: help and version on stdout with status 0; anything
# else is a usage error on stderr with status 2. None of them needs a display.
program_option() {
  local want_rc=$1 want=$2 rc=0 out
  shift 2
  DISPLAY='' "$bin/Project1" "$@" >"$dir/stdout" 2>"$dir/stderr" || rc=$?
  if ((want_rc == 0)); then out=$(head -1 "$dir/stdout"); else out=$(head -1 "$dir/stderr"); fi
  if ((rc == want_rc)) && [[ $out == $want ]]; then
    echo "ok   Project1 $*"
  else
    echo "FAIL Project1 $*: status $rc, said: $out"
    failures=$((failures + 1))
  fi
}
if [[ -x $bin/Project1 ]]; then
  program_option 0 "usage: Project1 *" --help
  program_option 0 "Project1 [0-9]*.[0-9]*" --version
  program_option 2 "Project1: unknown argument --frobnicate" --frobnicate
  program_option 2 "Project1: --form needs a file" --form
  program_option 2 "Project1: $dir/bad.txt: line 3, column 1: a value expected" --form "$dir/bad.txt"
fi

if ((failures > 0)); then exit 1; fi
