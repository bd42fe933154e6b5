#include "os/x11/Palette.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "os/x11/Display.h"

namespace os::x11 {
namespace {

// Cell i of a palette: its colour, 16 bits a channel.
XColor Ideal(int i, bool gray, int levels) {
  const auto level = [&](int l) { return static_cast<unsigned short>(l * 65535 / (levels - 1)); };
  XColor c{};
  if (gray) {
    c.red = c.green = c.blue = level(i);
  } else {
    c.red = level(i % levels);
    c.green = level(i / levels % levels);
    c.blue = level(i / (levels * levels));
  }
  c.flags = DoRed | DoGreen | DoBlue;
  return c;
}

// The palette of `levels` in `map`; null, with nothing left allocated, when the
// colormap has no room for it. A static colormap gives the nearest colours it has.
std::unique_ptr<Palette> Allocate(::Display* dpy, Colormap map, bool gray, int levels) {
  const int n = gray ? levels : levels * levels * levels;
  std::vector<unsigned long> cells;
  cells.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    XColor c = Ideal(i, gray, levels);
    if (!XAllocColor(dpy, map, &c)) {
      if (!cells.empty()) XFreeColors(dpy, map, cells.data(), int(cells.size()), 0);
      return nullptr;
    }
    cells.push_back(c.pixel);
  }
  return std::make_unique<Palette>(gray, levels, std::move(cells));
}

// The palette of `levels` made of the nearest colours `map` holds now.
std::unique_ptr<Palette> Nearest(::Display* dpy, Colormap map, int entries, bool gray, int levels) {
  std::vector<XColor> held(size_t(std::max(entries, 1)));
  for (size_t i = 0; i < held.size(); ++i) held[i].pixel = i;
  XQueryColors(dpy, map, held.data(), int(held.size()));
  const int n = gray ? levels : levels * levels * levels;
  std::vector<unsigned long> cells;
  cells.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    const XColor want = Ideal(i, gray, levels);
    const XColor* best = &held[0];
    int64_t bestDistance = INT64_MAX;
    for (const XColor& h : held) {
      const int64_t dr = (int64_t(h.red) - want.red) >> 4, dg = (int64_t(h.green) - want.green) >> 4,
                    db = (int64_t(h.blue) - want.blue) >> 4;
      const int64_t distance = dr * dr + dg * dg + db * db;
      if (distance < bestDistance) bestDistance = distance, best = &h;
    }
    cells.push_back(best->pixel);
  }
  return std::make_unique<Palette>(gray, levels, std::move(cells));
}

const char* ClassName(int c) {
  static constexpr const char* kNames[] = {"StaticGray",  "GrayScale", "StaticColor",
                                           "PseudoColor", "TrueColor", "DirectColor"};
  return c >= 0 && c < 6 ? kNames[c] : "unknown";
}

}  // namespace

const Palette* DefaultPalette(Display& d) {
  static const Palette* palette = [&]() -> const Palette* {
    ::Display* dpy = d.Dpy();
    Visual* v = DefaultVisual(dpy, d.Screen());
    const Colormap map = DefaultColormap(dpy, d.Screen());
    const int c = v->c_class;
    if (c == TrueColor) return nullptr;
    if (c != PseudoColor && c != StaticColor && c != GrayScale && c != StaticGray)
      throw std::runtime_error(std::string("the X screen's default visual is ") + ClassName(c) + " (depth " +
                               std::to_string(DefaultDepth(dpy, d.Screen())) +
                               "), which this program can't draw on");
    const bool gray = c == GrayScale || c == StaticGray;
    // The most levels the colormap has room for, down to a fair number (64
    // colours, 16 grays, or what a small colormap holds).
    std::vector<int> sizes;
    for (int l : gray ? std::vector<int>{64, 32, 16} : std::vector<int>{6, 5, 4})
      if ((gray ? l : l * l * l) <= v->map_entries) sizes.push_back(l);
    if (sizes.empty()) sizes.push_back(gray ? std::clamp(v->map_entries, 2, 8) : 2);
    // As long as the connection: the server frees the cells with it.
    for (int l : sizes)
      if (auto p = Allocate(dpy, map, gray, l)) return p.release();
    // Others took the colormap: the nearest colours it holds. A colormap of our
    // own would show right only while installed, which a window manager does
    // while the window has the focus, and an ornament seldom has it.
    return Nearest(dpy, map, v->map_entries, gray, sizes.front()).release();
  }();
  return palette;
}

}  // namespace os::x11
