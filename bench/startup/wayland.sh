#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The Wayland half of the startup benchmark, which startup.sh runs and reports:
# Project1 on its native Wayland back end (the path it takes itself where
# WAYLAND_DISPLAY names a compositor with the layer shell, DISPLAY unset) and wev,
# in turn, RUNS times each, on one private sway 1.7 (headless, pixman, no XWayland,
# no bar, no session bus: as the X11 half has no tray).
# Each start is timed by firstframe (see firstframe/Main.cpp) from the exec to the
# first frame sway shows with the program in; the memory and libraries are read as
# in the X11 half. Appends "LABEL ms rss_kib libs anon_kib" lines to
# $E2E_OUT/results and leaves each program's libraries in $E2E_OUT/libs-LABEL.
# Says what went wrong on standard output; its status does not matter.
# sway refuses to run as root: as root, the script runs itself as an unprivileged
# user (p1-e2e, as the Wayland end-to-end tests).
#   bench/startup/wayland.sh RUNS       P1_BIN_DIR, E2E_OUT, P1_SETTLE_MS as startup.sh
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${E2E_OUT:=$here/../../build/bench/startup/wayland}"
# shellcheck source-path=SCRIPTDIR source=../../tests/e2e/lib.sh
source "$here/../../tests/e2e/lib.sh"
# shellcheck source-path=SCRIPTDIR source=startup_lib.sh
source "$here/startup_lib.sh"
: "${FIRSTFRAME:=$P1_BIN_DIR/firstframe}"

runs=${1:-10}
settle=${P1_SETTLE_MS:-500}
E2E_PASS_ENV="FIRSTFRAME P1_SETTLE_MS"
e2e_as_user "$@"

e2e_begin "$P1_PROGRAM"
results=$E2E_OUT/results
rm -f "$results" "$E2E_OUT"/libs-*
export XDG_RUNTIME_DIR=$E2E_TMP HOME=$E2E_TMP
unset DISPLAY DBUS_SESSION_BUS_ADDRESS

# No bar and no background client: nothing but the program under test draws.
cat >"$E2E_TMP/sway.conf" <<'CONF'
output * resolution 1024x768 position 0 0
xwayland disable
default_border none
CONF
e2e_start_sway "$E2E_TMP/sway.conf" || exit 1

for ((i = 0; i < runs; i++)); do
  startup_measure Project1 "show a frame on sway" "$FIRSTFRAME" 15000 -- "$P1_PROGRAM" || exit 1
  startup_measure wev "show a frame on sway" "$FIRSTFRAME" 15000 -- wev || exit 1
done
