// Services of the X11 back end that live in files of their own: the XEmbed
// notification-area icon, the popup menu window, the monitors and pictures kept on
// the server.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "os/Os.h"

namespace os::x11 {

// The XEmbed icon, where no StatusNotifierItem host shows ours.
std::unique_ptr<os::TrayIcon> CreateXEmbedTray(os::TrayListener& listener);
uint32_t RunPopupMenu(std::span<const os::MenuItem> items, os::Point screen);
// The monitors (Monitors.cpp), read when first asked for and again after a change;
// `changed` runs from the loop when they did change. Throw std::runtime_error
// without a display.
const std::vector<os::Monitor>& Monitors();
void OnMonitorsChanged(std::function<void()> changed);
// Whether the server is Xwayland, which knows the pointer only over X windows.
bool OnXwayland();
// A server-side pixmap of depth 32; null where the server has no such depth or
// refused.
std::unique_ptr<os::StoredImage> StoreOnServer(int width, int height);

}  // namespace os::x11
