// Coordinate units (96 per inch) and the device pixels that Windows places the
// windows, the pointer and the monitors of a per-monitor DPI aware program in:
// the arithmetic alone, free of the system, so that the tests need none.
//
// Every monitor has a scale of its own (its DPI / 96). In units a monitor keeps
// its top-left corner and is its size / scale large, and a point on it lies its
// scale times nearer to that corner. So the one monitor at the origin maps by its
// scale alone (323,282 at 2x is 646,564), monitors at scale 1 are as they were,
// and since Windows has no scale below 1 the monitors never overlap in units: a
// monitor of a higher scale leaves a gap right of and below its units instead.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "os/Os.h"

namespace os::win32 {

// A length in device pixels as units (a window's size); os::ToDevice is its
// inverse, exactly so for a scale of 1 or more.
inline int UnitsOf(int device, double scale) {
  return static_cast<int>(std::lround(device / scale));
}

// The unit that holds the centre of device pixel `device` (a pointer inside a
// window, a place relative to a monitor's corner); the inverse of os::ToDevice as
// UnitsOf is.
inline int UnitAt(int device, double scale) {
  return static_cast<int>(std::floor((device + 0.5) / scale));
}

// The units that cover device rectangle `r`, rounded outwards (what the system lost).
inline os::Rect UnitsCovering(os::Rect r, double scale) {
  return {static_cast<int>(std::floor(r.Left / scale)), static_cast<int>(std::floor(r.Top / scale)),
          static_cast<int>(std::ceil(r.Right / scale)), static_cast<int>(std::ceil(r.Bottom / scale))};
}

struct ScaledMonitor {
  os::Rect Device;  // the monitor's rectangle in device pixels
  double Scale = 1;
};

// The unit that holds device pixel `device` on monitor `m`: what a window's
// top-left, a click inside it and the pointer on the screen agree on.
inline os::Point PointToUnits(const ScaledMonitor& m, os::Point device) {
  return {m.Device.Left + UnitAt(device.X - m.Device.Left, m.Scale),
          m.Device.Top + UnitAt(device.Y - m.Device.Top, m.Scale)};
}

inline os::Point PointToDevice(const ScaledMonitor& m, os::Point units) {
  return {m.Device.Left + os::ToDevice(units.X - m.Device.Left, m.Scale),
          m.Device.Top + os::ToDevice(units.Y - m.Device.Top, m.Scale)};
}

// A rectangle on monitor `m` (its work area, the monitor itself) in units.
inline os::Rect RectToUnits(const ScaledMonitor& m, os::Rect device) {
  const os::Point a = PointToUnits(m, {device.Left, device.Top});
  const os::Point b = PointToUnits(m, {device.Right, device.Bottom});
  return {a.X, a.Y, b.X, b.Y};
}

// The monitor whose units hold point `units`, else the one nearest to it (the
// first of those as near); -1 without monitors.
inline int MonitorAtUnits(std::span<const ScaledMonitor> monitors, os::Point units) {
  int best = -1;
  int64_t nearest = INT64_MAX;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const os::Rect r = RectToUnits(monitors[i], monitors[i].Device);
    const int64_t dx = std::max({int64_t(r.Left) - units.X, int64_t(units.X) - (r.Right - 1), int64_t(0)});
    const int64_t dy = std::max({int64_t(r.Top) - units.Y, int64_t(units.Y) - (r.Bottom - 1), int64_t(0)});
    if (const int64_t d = dx * dx + dy * dy; d < nearest) nearest = d, best = static_cast<int>(i);
  }
  return best;
}

}  // namespace os::win32
