#!/usr/bin/env bash
# The icon on XFCE 4.18 under Xvfb, inside a private session bus, as an
# unprivileged user: xfwm4 compositing and xfce4-panel with its notification area
# (which hosts StatusNotifierItems and XEmbed icons). The item registers instead
# of docking, shows in the panel and animates; the panel's menu (dbusmenu) runs
# Hide, Show and Exit; the item is kept over repeated starts (P1_E2E_STARTS more,
# 3) and the panel logs nothing about it.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=sni_lib.sh
source "$E2E_LIB_DIR/sni_lib.sh"
# shellcheck source-path=SCRIPTDIR source=desktops_lib.sh
source "$E2E_LIB_DIR/desktops_lib.sh"

sni_need dbus-run-session gdbus Xvfb xfwm4 xfce4-panel xprop import compare
DESK_PASS_ENV="P1_E2E_STARTS"
desk_as_user "$@"
sni_private_bus "$@"

desk_begin
desk_start_xfce
# The panel: a bar of 30 px across the top, the notification area at its right.
grab_panel() { import -silent -window root -crop 1280x30+0+0 +repage "$1"; }

desk_panel_checks "xfce4-panel's notification area" grab_panel "${P1_E2E_STARTS:-3}" no_xembed_icon
e2e_finish
