// Where things go among the outputs, in the layout's logical coordinates: free of
// any display, so that the tests need none.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "os/Os.h"

namespace os::wayland {

inline int64_t OverlapArea(os::Rect a, os::Rect b) {
  const int64_t w = int64_t(std::min(a.Right, b.Right)) - std::max(a.Left, b.Left);
  const int64_t h = int64_t(std::min(a.Bottom, b.Bottom)) - std::max(a.Top, b.Top);
  return w > 0 && h > 0 ? w * h : 0;
}

// The output a surface of rectangle `r` goes on: the one holding most of it (the
// first of those holding the same most), the first where none holds any of it;
// -1 without outputs.
inline int OutputFor(std::span<const os::Rect> outputs, os::Rect r) {
  int best = outputs.empty() ? -1 : 0;
  int64_t most = 0;
  for (size_t i = 0; i < outputs.size(); ++i)
    if (const int64_t a = OverlapArea(outputs[i], r); a > most) most = a, best = int(i);
  return best;
}

// The output holding point `p`; -1 when none does.
inline int OutputAt(std::span<const os::Rect> outputs, os::Point p) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    const os::Rect& o = outputs[i];
    if (p.X >= o.Left && p.X < o.Right && p.Y >= o.Top && p.Y < o.Bottom) return int(i);
  }
  return -1;
}

// A layer surface's margins (anchored top and left) that put its top-left at
// `at` on an output whose top-left is `origin`: {left, top}.
inline os::Point Margins(os::Point at, os::Point origin) {
  return {at.X - origin.X, at.Y - origin.Y};
}

// The top-left that puts `r` inside `area`, moved as little as it can be; where it
// doesn't fit, its top-left edges are kept inside.
inline os::Point MovedInside(os::Rect r, os::Rect area) {
  const int x = std::max(std::min(r.Left, area.Right - r.Width()), area.Left);
  const int y = std::max(std::min(r.Top, area.Bottom - r.Height()), area.Top);
  return {x, y};
}

// Whether a surface of w x h that a compositor asks for can have its two shm
// buffers (one pool, its size an int32): 0 or anything larger is refused.
inline bool BufferSizeFits(uint32_t w, uint32_t h) {
  constexpr uint64_t kMaxSide = 16384, kMaxPool = INT32_MAX;
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && uint64_t(w) * h * 4 * 2 <= kMaxPool;
}

}  // namespace os::wayland
