// Services of the X11 back end that live in files of their own: the
// notification-area icon (StatusNotifierItem or XEmbed system tray) and the popup
// menu window, and pictures kept on the server.
#pragma once

#include <memory>
#include <span>

#include "os/Os.h"

namespace os::x11 {

// The icon: a StatusNotifierItem where the desktop has a watcher for them, else
// (and when the watcher goes for good) the XEmbed icon.
std::unique_ptr<os::TrayIcon> CreateTray(os::TrayListener& listener);
std::unique_ptr<os::TrayIcon> CreateXEmbedTray(os::TrayListener& listener);
int RunPopupMenu(std::span<const os::MenuItem> items, os::Point screen);
// A server-side pixmap of depth 32; null where the server has no such depth or
// refused.
std::unique_ptr<os::StoredImage> StoreOnServer(int width, int height);

// While a StatusNotifierItem host's menu asks the component for its items or
// delivers a choice, the popup menu is answered from there: true with `choice`
// set then. HostPointer gives where the host was clicked while its press is
// delivered.
bool HostMenuChoice(std::span<const os::MenuItem> items, int& choice);
bool HostPointer(os::Point& p);

}  // namespace os::x11
