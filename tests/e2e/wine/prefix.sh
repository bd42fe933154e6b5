#!/usr/bin/env bash
# A fresh Wine prefix for this test run, made once and shared by the Wine tests
# (the first start of Wine in a prefix takes a while).
set -euo pipefail
: "${WINEPREFIX:?}"
command -v wine >/dev/null || { echo "wine is not installed: Wine tests skipped"; exit 77; }
export WINEDEBUG=-all
# No prompts for the .NET and HTML engines, which the program doesn't use.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
wineboot --init
wineserver -w
[[ -f $WINEPREFIX/system.reg ]] || { echo "wineboot made no prefix in $WINEPREFIX"; exit 1; }
echo "prefix ready: $WINEPREFIX"
