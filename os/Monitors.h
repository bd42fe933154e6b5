// The geometry of monitors, free of any system, for every back end and the class
// library: which monitor a point or a window belongs to, the work area of one
// monitor from a desktop-wide one, where a window goes to be reachable, where a
// popup may open, and which point a tray host's click is believed at.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "os/Os.h"

namespace os {

// Where two rectangles meet; empty where they don't.
inline Rect Intersect(Rect a, Rect b) {
  const Rect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
               std::min(a.Bottom, b.Bottom)};
  return r.Empty() ? Rect{} : r;
}

inline bool Contains(Rect outer, Rect inner) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}

inline bool Contains(Rect r, Point p) {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

// The squared length of the shortest way from one rectangle to the other; 0 where
// they touch or meet.
inline long long GapSquared(Rect a, Rect b) {
  const long long dx =
      std::max({0LL, static_cast<long long>(b.Left) - a.Right, static_cast<long long>(a.Left) - b.Right});
  const long long dy =
      std::max({0LL, static_cast<long long>(b.Top) - a.Bottom, static_cast<long long>(a.Top) - b.Bottom});
  return dx * dx + dy * dy;
}

// A monitor's work area: its bounds within the desktop's work area, which may span
// every monitor (X11's _NET_WORKAREA is one rectangle for the whole screen); the
// bounds where there is none or it misses the monitor.
inline Rect WorkAreaWithin(Rect bounds, std::optional<Rect> desktop) {
  if (!desktop) return bounds;
  const Rect r = Intersect(bounds, *desktop);
  return r.Empty() ? bounds : r;
}

// The monitors a system reported, as the rest of the program takes them: one of no
// size is left out, a work area that is empty or reaches outside its monitor is cut
// to the monitor (the whole monitor where nothing of it is left), and a scale that
// is not above 0 is 1.
inline std::vector<Monitor> UsableMonitors(std::vector<Monitor> list) {
  std::erase_if(list, [](const Monitor& m) { return m.Bounds.Empty(); });
  for (Monitor& m : list) {
    m.WorkArea = WorkAreaWithin(m.Bounds, m.WorkArea);
    if (!(m.Scale > 0)) m.Scale = 1;
  }
  return list;
}

// Takes a fresh reading into `kept`, the list a back end keeps: a reading with no
// usable monitor (the system failed to tell, or told of none of any size) keeps the
// last good list. Returns whether `kept` changed.
inline bool TakeMonitors(std::vector<Monitor>& kept, std::vector<Monitor> read) {
  read = UsableMonitors(std::move(read));
  if (read.empty() || read == kept) return false;
  kept = std::move(read);
  return true;
}

// The monitor whose bounds hold `p`, else the nearest one; -1 for no monitors.
inline int MonitorAt(std::span<const Monitor> monitors, Point p) {
  int best = -1;
  long long bestGap = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (Contains(monitors[i].Bounds, p)) return static_cast<int>(i);
    const long long gap = GapSquared(monitors[i].Bounds, Rect{p.X, p.Y, p.X + 1, p.Y + 1});
    if (best < 0 || gap < bestGap) best = static_cast<int>(i), bestGap = gap;
  }
  return best;
}

// The monitor whose bounds hold the most of `r`, else the nearest one (the first
// listed of equals, so the primary one); -1 for no monitors.
inline int MonitorOf(std::span<const Monitor> monitors, Rect r) {
  int best = -1;
  long long bestArea = 0, bestGap = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const Rect in = Intersect(monitors[i].Bounds, r);
    const long long area = static_cast<long long>(in.Width()) * in.Height();
    const long long gap = area > 0 ? 0 : GapSquared(monitors[i].Bounds, r);
    const bool better = best < 0 || area > bestArea || (area == 0 && bestArea == 0 && gap < bestGap);
    if (better) best = static_cast<int>(i), bestArea = area, bestGap = gap;
  }
  return best;
}

// Where a window whose rectangle is `r` goes so that all of it can be reached: `r`
// itself where it lies inside a monitor's work area; else moved the least distance
// into the work area of the monitor that holds most of it (or the nearest one).
// Along a side where it is larger than that work area, it starts at the area's
// top or left edge. `r` unchanged where there are no monitors.
inline Rect KeepInside(Rect r, std::span<const Monitor> monitors) {
  for (const Monitor& m : monitors)
    if (Contains(m.WorkArea, r)) return r;
  const int i = MonitorOf(monitors, r);
  if (i < 0) return r;
  const Rect area = monitors[static_cast<size_t>(i)].WorkArea;
  auto axis = [](int start, int size, int lo, int hi) {
    if (size > hi - lo) return lo;
    return std::clamp(start, lo, hi - size);
  };
  const int x = axis(r.Left, r.Width(), area.Left, area.Right);
  const int y = axis(r.Top, r.Height(), area.Top, area.Bottom);
  return Rect{x, y, x + r.Width(), y + r.Height()};
}

// Where a popup opened at `p` may lie: the work area of the monitor that holds the
// point (or the nearest one); nothing where no monitors are known.
inline std::optional<Rect> PopupArea(std::span<const Monitor> monitors, Point p) {
  const int i = MonitorAt(monitors, p);
  if (i < 0) return std::nullopt;
  return monitors[static_cast<size_t>(i)].WorkArea;
}

// A tray host names the point of its click, and some name one far from the icon
// (MATE's panel calls Activate(0, 25)). Where the pointer is known, a point more
// than this many pixels from it along either axis is not believed: the click was
// where the pointer is.
constexpr int kHostPointSlack = 64;

inline Point BelievedHostPoint(Point host, std::optional<Point> pointer) {
  if (!pointer) return host;
  const bool near = std::abs(static_cast<long long>(host.X) - pointer->X) <= kHostPointSlack &&
                    std::abs(static_cast<long long>(host.Y) - pointer->Y) <= kHostPointSlack;
  return near ? host : *pointer;
}

}  // namespace os
