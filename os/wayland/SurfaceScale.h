// A surface's scale on Wayland and what follows from it, free of any display so
// that the tests need none: which scale a surface is drawn at, and its input and
// opaque regions in surface (logical) coordinates from the device pixels the
// window's owner gives.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "os/Os.h"

namespace os::wayland {

// How a surface's buffer maps onto it.
struct ScaleChoice {
  double Scale = 1;       // device pixels per surface unit
  int BufferScale = 1;    // wl_surface.set_buffer_scale
  bool Viewport = false;  // a fractional scale: buffer scale 1, the viewport's destination the surface's size
  bool operator==(const ScaleChoice&) const = default;
};

// A scale in 120ths (as wp_fractional_scale_v1 tells it): a whole number as a
// buffer scale, a fraction through a viewport; 0 counts as 1.
inline ScaleChoice ScaleOf120ths(uint32_t scale120) {
  if (scale120 % 120 != 0) return {scale120 / 120.0, 1, true};
  const int n = std::max(int(scale120 / 120), 1);
  return {double(n), n, false};
}

// The compositor's preferred fractional scale (in 120ths; 0: none told) wins; else
// the largest integer scale of the outputs the surface is on (none are given where
// the compositor tells a preferred scale: until it has, they don't count); else
// `guess120`, the scale of the output it is going to.
inline ScaleChoice ChooseScale(std::span<const int> entered, uint32_t guess120, uint32_t preferred120) {
  if (preferred120 > 0) return ScaleOf120ths(preferred120);
  if (entered.empty()) return ScaleOf120ths(guess120);
  const int n = std::max(*std::max_element(entered.begin(), entered.end()), 1);
  return {double(n), n, false};
}

// An output's scale in 120ths from its mode and its size in the layout (the same
// side of both): what a compositor with fractional scales shows surfaces on it at.
inline uint32_t OutputScale120ths(int modeSide, int logicalSide) {
  if (modeSide <= 0 || logicalSide <= 0) return 0;
  return uint32_t(std::lround(modeSide * 120.0 / logicalSide));
}

// The device pixel under the middle of the surface unit at `p`: where a point the
// compositor gives in surface units lands in the device pixels.
inline os::Point DevicePixelAt(os::Point p, double scale) {
  return {int(std::floor((p.X + 0.5) * scale)), int(std::floor((p.Y + 0.5) * scale))};
}

// Which surface units a region of device pixels holds: for input, those whose
// middle lies in it (a click lands where the picture shows, to the nearest unit);
// for the opaque region, only those wholly inside it (a compositor draws nothing
// behind an opaque unit, so one partly transparent must not be).
enum class Cover { Middle, Whole };

// The union of `device` (device pixels of a w x h surface at `scale`, any order,
// overlaps allowed) as surface units by `rule`: rects banded by rows, each band's
// rects left to right, rows of the same runs joined.
inline std::vector<os::Rect> LogicalRegion(std::span<const os::Rect> device, double scale, int w, int h,
                                           Cover rule) {
  std::vector<os::Rect> out;
  if (w <= 0 || h <= 0 || !(scale > 0)) return out;
  const int dw = os::ToDevice(w, scale), dh = os::ToDevice(h, scale);
  using Runs = std::vector<std::pair<int, int>>;
  // The covered columns of device row `dy`, merged, ascending.
  const auto rowRuns = [&](int dy) {
    Runs runs;
    for (const os::Rect& r : device)
      if (r.Top <= dy && dy < r.Bottom && r.Left < r.Right)
        runs.emplace_back(std::max(r.Left, 0), std::min(r.Right, dw));
    std::erase_if(runs, [](auto& run) { return run.first >= run.second; });
    std::sort(runs.begin(), runs.end());
    Runs merged;
    for (const auto& run : runs) {
      if (!merged.empty() && run.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, run.second);
      else
        merged.push_back(run);
    }
    return merged;
  };
  const auto intersect = [](const Runs& a, const Runs& b) {
    Runs both;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
      const int l = std::max(a[i].first, b[j].first), r = std::min(a[i].second, b[j].second);
      if (l < r) both.emplace_back(l, r);
      (a[i].second < b[j].second ? i : j) += 1;
    }
    return both;
  };
  // Surface units [x0, x1) of a device run [l, r).
  const auto units = [&](int l, int r) -> std::pair<int, int> {
    if (rule == Cover::Middle)  // l <= (x + 0.5) * scale < r
      return {int(std::ceil(l / scale - 0.5)), int(std::ceil(r / scale - 0.5))};
    return {int(std::ceil(l / scale)), int(std::floor(r / scale))};  // l <= x * scale, (x + 1) * scale <= r
  };
  Runs prev;
  int bandTop = 0;
  const auto endBand = [&](int y) {
    for (const auto& [l, r] : prev) out.push_back({l, bandTop, r, y});
  };
  for (int y = 0; y < h; ++y) {
    Runs dev;
    if (rule == Cover::Middle) {
      const int dy = int(std::floor((y + 0.5) * scale));
      if (dy < dh) dev = rowRuns(dy);
    } else {
      const int top = int(std::floor(y * scale)), bottom = int(std::ceil((y + 1) * scale));
      if (bottom <= dh) {
        dev = rowRuns(top);
        for (int dy = top + 1; dy < bottom && !dev.empty(); ++dy) dev = intersect(dev, rowRuns(dy));
      }
    }
    Runs row;
    for (const auto& [l, r] : dev) {
      auto [x0, x1] = units(l, r);
      x0 = std::max(x0, 0), x1 = std::min(x1, w);
      if (x0 >= x1) continue;
      if (!row.empty() && x0 <= row.back().second)
        row.back().second = std::max(row.back().second, x1);
      else
        row.emplace_back(x0, x1);
    }
    if (row != prev) {
      endBand(y);
      prev = std::move(row);
      bandTop = y;
    }
  }
  endBand(h);
  return out;
}

}  // namespace os::wayland
