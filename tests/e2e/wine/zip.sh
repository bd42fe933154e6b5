#!/usr/bin/env bash
# The Windows package: CPack's ZIP of the mingw build holds Project1.exe and a
# README.txt that tells how to start it, in one folder. Needs no Wine.
#   zip.sh CPACK_CONFIG OUTDIR
set -euo pipefail
config=$1 out=$2
rm -rf "$out"
cpack -G ZIP --config "$config" -B "$out" >"$out.log" 2>&1 || { cat "$out.log"; exit 1; }
zip=$(echo "$out"/Project1-*-win64.zip)
[[ -f $zip ]] || { echo "no Project1-*-win64.zip in $out"; exit 1; }
listing=$(cmake -E tar tf "$zip")
failures=0
for want in Project1.exe README.txt; do
  if grep -q "^Project1-[^/]*-win64/$want\$" <<<"$listing"; then echo "ok   $want"; else echo "FAIL $want is not in $zip"; failures=$((failures + 1)); fi
done
mkdir -p "$out/x" && (cd "$out/x" && cmake -E tar xf "$zip")
if grep -q -- "--autostart on" "$out"/x/*/README.txt; then echo "ok   README.txt"; else echo "FAIL README.txt says nothing of use"; failures=$((failures + 1)); fi
if ((failures > 0)); then
  echo "$listing"
  exit 1
fi
