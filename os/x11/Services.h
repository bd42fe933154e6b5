// Services of the X11 back end that live in files of their own: the XEmbed
// notification-area icon, the popup menu window and pictures kept on the server.
#pragma once

#include <memory>
#include <span>

#include "os/Os.h"

namespace os::x11 {

// The XEmbed icon, where no StatusNotifierItem host shows ours.
std::unique_ptr<os::TrayIcon> CreateXEmbedTray(os::TrayListener& listener);
uint32_t RunPopupMenu(std::span<const os::MenuItem> items, os::Point screen);
// A server-side pixmap of depth 32; null where the server has no such depth or
// refused.
std::unique_ptr<os::StoredImage> StoreOnServer(int width, int height);

}  // namespace os::x11
