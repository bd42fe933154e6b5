// Services of the X11 back end that live in files of their own: the
// notification-area icon (XEmbed system tray) and the popup menu window.
#pragma once

#include <memory>
#include <span>

#include "os/Os.h"

namespace os::x11 {

std::unique_ptr<os::TrayIcon> CreateTray(os::TrayListener& listener);
int RunPopupMenu(std::span<const os::MenuItem> items, os::Point screen);

}  // namespace os::x11
