#!/usr/bin/env bash
# The icon on KDE Plasma 5.27 under Xvfb, inside a private session bus, as an
# unprivileged user: kwin_x11, kded5 (the watcher) and plasmashell with one panel
# that holds the system tray. The item shows in the tray and animates; the tray's
# menu (dbusmenu) runs Hide, Show and Exit; the item is kept over repeated starts
# (P1_E2E_STARTS more, 3) and plasmashell logs nothing about it.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
# shellcheck source-path=SCRIPTDIR source=desktops_lib.sh
source "$E2E_LIB_DIR/desktops_lib.sh"

sni_need dbus-run-session gdbus Xvfb kwin_x11 kded5 plasmashell import compare
compgen -G "/usr/lib/*/libexec/kactivitymanagerd" >/dev/null ||
  { echo "skipped: no kactivitymanagerd (scripts/deps e2e-desktops)"; exit 77; }
DESK_PASS_ENV="P1_E2E_STARTS"
desk_as_user "$@"
sni_private_bus "$@"

desk_begin
desk_start_kde
# The panel: 32 px across the top, the system tray at its left end.
grab_panel() { import -silent -window root -crop 1280x32+0+0 +repage "$1"; }

desk_panel_checks "plasmashell's system tray" grab_panel "${P1_E2E_STARTS:-3}"
e2e_finish
