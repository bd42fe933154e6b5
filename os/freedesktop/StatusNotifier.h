// The notification-area icon where the desktop hosts StatusNotifierItems (the
// panels of most current desktops, and every Wayland one), with another kind of
// icon to fall back on where none shows it.
#pragma once

#include <functional>
#include <memory>

#include "os/Os.h"

namespace os::freedesktop {

namespace dbus {
class Bus;
}

// Makes the icon a back end falls back on (the XEmbed icon on X11); null for none.
using TrayFactory = std::unique_ptr<os::TrayIcon> (*)(os::TrayListener& listener);
// Where the pointer is on the screen, where the back end knows it; false elsewhere.
using PointerQuery = bool (*)(os::Point& p);

// The icon: a StatusNotifierItem where the session bus has a watcher with a host,
// else (and when the watcher or its host goes for good, or registering fails) the
// `fallback` one, which shows nothing where there is none. With `pointer`, a point
// a host names for its click far from the pointer is taken for the pointer's
// (os::BelievedHostPoint).
std::unique_ptr<os::TrayIcon> CreateTray(os::TrayListener& listener, TrayFactory fallback,
                                         PointerQuery pointer = nullptr);
// The same on a bus of the caller's (tests).
std::unique_ptr<os::TrayIcon> CreateTrayOn(dbus::Bus& bus, os::TrayListener& listener, TrayFactory fallback,
                                           PointerQuery pointer = nullptr);

}  // namespace os::freedesktop
