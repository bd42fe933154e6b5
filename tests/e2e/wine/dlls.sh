#!/usr/bin/env bash
# Project1.exe is one file: every DLL it imports comes with Windows itself (the
# compiler's runtime and the C++ library are linked in statically).
#   dlls.sh OBJDUMP EXE
set -euo pipefail
objdump=$1 exe=$2
system=' kernel32.dll user32.dll gdi32.dll shell32.dll msvcrt.dll advapi32.dll '
mapfile -t dlls < <("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
((${#dlls[@]} > 0)) || { echo "no imports found in $exe"; exit 1; }
bad=0
for dll in "${dlls[@]}"; do
  if [[ $system == *" ${dll,,} "* ]]; then
    echo "ok   $dll"
  else
    echo "FAIL $dll is not part of the system"
    bad=1
  fi
done
exit "$bad"
