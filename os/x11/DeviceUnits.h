// Device pixels, in which X places and reports everything, and the coordinate
// units the class library works in, at a scale: free of any display so that tests
// hold them. A unit u covers the device pixels from ToDevice(u) up to
// ToDevice(u + 1), as the form paints it; a device pixel belongs to the unit that
// covers it, so a unit's own position comes back as itself.
#pragma once

#include <cmath>

#include "os/Os.h"

namespace os::x11 {

// The unit that covers device pixel `device`: the last u with ToDevice(u) <= device.
inline int UnitAt(int device, double scale) {
  if (scale == 1) return device;
  int u = static_cast<int>(std::floor((device + 0.5) / scale));
  while (os::ToDevice(u, scale) > device) --u;
  while (os::ToDevice(u + 1, scale) <= device) ++u;
  return u;
}

// The first unit that starts at or after device pixel `device`.
inline int UnitFrom(int device, double scale) {
  if (scale == 1) return device;
  int u = static_cast<int>(std::ceil((device - 0.5) / scale));
  while (os::ToDevice(u - 1, scale) >= device) --u;
  while (os::ToDevice(u, scale) < device) ++u;
  return u;
}

inline os::Point UnitsOf(os::Point device, double scale) {
  return {UnitAt(device.X, scale), UnitAt(device.Y, scale)};
}

// The units that cover any of the device pixels of `device` (a repaint).
inline os::Rect UnitsAround(os::Rect device, double scale) {
  return {UnitAt(device.Left, scale), UnitAt(device.Top, scale), UnitFrom(device.Right, scale),
          UnitFrom(device.Bottom, scale)};
}

// The units wholly inside `device` (a monitor, a work area: what is kept inside
// them stays inside on the screen).
inline os::Rect UnitsWithin(os::Rect device, double scale) {
  return {UnitFrom(device.Left, scale), UnitFrom(device.Top, scale), UnitAt(device.Right, scale),
          UnitAt(device.Bottom, scale)};
}

// A window's client area in units on the screen: at the device position of its
// top-left, ToDevice(width) x ToDevice(height) device pixels, as the form paints it.
inline os::Rect DeviceOf(os::Rect units, double scale) {
  const int x = os::ToDevice(units.Left, scale), y = os::ToDevice(units.Top, scale);
  return {x, y, x + os::ToDevice(units.Width(), scale), y + os::ToDevice(units.Height(), scale)};
}

}  // namespace os::x11
