#!/usr/bin/env bash
# Project1.exe carries its manifest as a resource: the system is not to stretch
# its windows (per-monitor DPI aware, version 2, with the older forms' fallbacks).
#   manifest.sh OBJCOPY EXE MANIFEST
set -euo pipefail
objcopy=$1 exe=$2 manifest=$3
rsrc=$(mktemp)
trap 'rm -f "$rsrc"' EXIT
"$objcopy" -O binary --only-section=.rsrc "$exe" "$rsrc"
bad=0
for want in '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>' \
  '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>'; do
  grep -qF -- "$want" "$manifest" || { echo "FAIL $manifest has no $want"; bad=1; continue; }
  if grep -qaF -- "$want" "$rsrc"; then
    echo "ok   $want"
  else
    echo "FAIL $exe's resources have no $want"
    bad=1
  fi
done
exit "$bad"
