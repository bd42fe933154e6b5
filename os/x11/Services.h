// Services of the X11 back end that live in files of their own: the XEmbed
// notification-area icon, the popup menu window, the monitors, the screen's scale
// and pictures kept on the server.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "os/Os.h"

namespace os::x11 {

// The XEmbed icon, where no StatusNotifierItem host shows ours.
std::unique_ptr<os::TrayIcon> CreateXEmbedTray(os::TrayListener& listener);
// At `screen` in device pixels, drawn at ScreenScale().
uint32_t RunPopupMenu(std::span<const os::MenuItem> items, os::Point screen);
// The monitors (Monitors.cpp), read when first asked for and again after a change,
// in coordinate units at ScreenScale() (each unit of a monitor lies on it), and in
// device pixels as the server has them; `changed` runs from the loop when the
// ones in units did change. Throw std::runtime_error without a display.
const std::vector<os::Monitor>& Monitors();
const std::vector<os::Monitor>& DeviceMonitors();
void OnMonitorsChanged(std::function<void()> changed);
// The screen's scale (Scale.cpp): device pixels per coordinate unit for every
// window, from the desktop's settings, followed live, or as FixScale fixed it.
// Reading it first needs the display (std::runtime_error without one).
double ScreenScale();
// The user's scale in place of the desktop's, from now on.
void FixScale(double scale);
// `changed` runs from the loop after ScreenScale changed, once per change, the
// watchers in the order they came; until UnwatchScale with the id returned.
int WatchScale(std::function<void()> changed);
void UnwatchScale(int id);
// Whether the server is Xwayland, which knows the pointer only over X windows.
bool OnXwayland();
// A server-side pixmap of depth 32; null where the server has no such depth or
// refused.
std::unique_ptr<os::StoredImage> StoreOnServer(int width, int height);

}  // namespace os::x11
