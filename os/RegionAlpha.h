// The form's pixels for a window with alpha, for the X11 and the Wayland back ends:
// a compositor shows what lies behind where the alpha is 0, so the outline is in the
// pixels as well as in the window's shape or input region (XWayland's compositors
// ignore the X shape). Free of any display, so a unit test holds it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "os/Os.h"

namespace os {

// Copies the pixels that cover the client rectangle `area` (src[0] is its top-left,
// rows `srcStride` pixels apart) to `dst` (rows `dstStride` apart): opaque where the
// client point lies in `region`, all zero (transparent, premultiplied) elsewhere.
// Unshaped, every pixel is opaque. Rects may overlap and come in any order.
inline void ApplyRegionAlpha(const uint32_t* src, int srcStride, uint32_t* dst, int dstStride, os::Rect area,
                             std::span<const os::Rect> region, bool shaped) {
  const int w = area.Width(), h = area.Height();
  if (w <= 0 || h <= 0) return;
  const auto at = [](auto* base, int stride, int x, int y) {
    return base + static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x);
  };
  const auto opaque = [&](int l, int t, int r, int b) {  // in area coordinates
    for (int y = t; y < b; ++y) {
      const uint32_t* s = at(src, srcStride, l, y);
      uint32_t* d = at(dst, dstStride, l, y);
      for (int x = 0; x < r - l; ++x) d[x] = s[x] | 0xFF000000u;
    }
  };
  if (!shaped) {
    opaque(0, 0, w, h);
    return;
  }
  for (int y = 0; y < h; ++y) std::fill_n(at(dst, dstStride, 0, y), w, 0u);
  for (const os::Rect& r : region) {
    const int l = std::max(r.Left, area.Left), t = std::max(r.Top, area.Top);
    const int rr = std::min(r.Right, area.Right), b = std::min(r.Bottom, area.Bottom);
    if (l < rr && t < b) opaque(l - area.Left, t - area.Top, rr - area.Left, b - area.Top);
  }
}

}  // namespace os
