// The work areas a window manager sets on the root window, read into each monitor,
// free of any display so that tests can check them. Two properties say it:
// _NET_WORKAREA, one rectangle per desktop for the whole screen (across every
// monitor), and, from some managers, _GTK_WORKAREAS_D<desktop>, one rectangle per
// monitor.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "os/Monitors.h"
#include "os/Os.h"

namespace os::x11 {

// Rectangles given as x, y, width, height each (a format-32 property); a value out
// of any screen's reach is cut, an empty rectangle kept as empty.
inline std::vector<os::Rect> RectList(std::span<const long> values) {
  const auto clamp = [](long x) { return static_cast<int>(std::clamp<long>(x, -(1L << 20), 1L << 20)); };
  std::vector<os::Rect> list;
  for (size_t i = 0; i + 4 <= values.size(); i += 4) {
    const auto v = values.subspan(i, 4);
    list.push_back({clamp(v[0]), clamp(v[1]), clamp(v[0] + v[2]), clamp(v[1] + v[3])});
  }
  return list;
}

// The current desktop's entry of _NET_WORKAREA, or nothing where the list has none
// for it or it is empty.
inline std::optional<os::Rect> DesktopWorkArea(std::span<const long> values, long desktop) {
  if (desktop < 0 || static_cast<unsigned long>(desktop) >= values.size() / 4) return std::nullopt;
  const os::Rect r = RectList(values.subspan(static_cast<size_t>(desktop) * 4, 4))[0];
  if (r.Empty()) return std::nullopt;
  return r;
}

// Gives each monitor its work area: the rectangle of the manager's per-monitor list
// that lies inside it, where the manager gives one; else its part of the desktop's
// work area; else the whole monitor.
inline void SetWorkAreas(std::span<os::Monitor> monitors, std::span<const os::Rect> perMonitor,
                         std::optional<os::Rect> desktop) {
  for (os::Monitor& m : monitors) {
    const auto own = std::find_if(perMonitor.begin(), perMonitor.end(),
                                  [&](const os::Rect& r) { return !r.Empty() && os::Contains(m.Bounds, r); });
    m.WorkArea = own != perMonitor.end() ? *own : os::WorkAreaWithin(m.Bounds, desktop);
  }
}

}  // namespace os::x11
