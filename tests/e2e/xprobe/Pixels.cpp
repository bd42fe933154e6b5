// Pixels on screen, and waiting on what is drawn into an area or a window.
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "Probe.h"
#include "Watcher.h"

namespace xprobe {
namespace {

int Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  unsigned long v = (pixel & mask) >> shift;
  if (bits >= 8) return static_cast<int>(v >> (bits - 8));
  return static_cast<int>(v * 255 / ((1UL << bits) - 1));
}

std::optional<Rgb> Pixel(int x, int y) {
  int sw = DisplayWidth(gDpy, DefaultScreen(gDpy)), sh = DisplayHeight(gDpy, DefaultScreen(gDpy));
  if (x < 0 || y < 0 || x >= sw || y >= sh) return std::nullopt;
  XImage* img = XGetImage(gDpy, gRoot, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return std::nullopt;
  unsigned long p = XGetPixel(img, 0, 0);
  Rgb c{Channel(p, img->red_mask), Channel(p, img->green_mask), Channel(p, img->blue_mask)};
  XDestroyImage(img);
  return c;
}

// FNV-1a over the area's pixels, clipped to the screen.
std::optional<uint64_t> AreaHash(Geo g) {
  int sw = DisplayWidth(gDpy, DefaultScreen(gDpy)), sh = DisplayHeight(gDpy, DefaultScreen(gDpy));
  int l = std::max(g.X, 0), t = std::max(g.Y, 0);
  int r = std::min(g.X + g.W, sw), b = std::min(g.Y + g.H, sh);
  if (r <= l || b <= t) return std::nullopt;
  XImage* img = XGetImage(gDpy, gRoot, l, t, r - l, b - t, AllPlanes, ZPixmap);
  if (!img) return std::nullopt;
  uint64_t h = 1469598103934665603ULL;
  for (int y = 0; y < b - t; ++y)
    for (int x = 0; x < r - l; ++x) {
      h ^= XGetPixel(img, x, y);
      h *= 1099511628211ULL;
    }
  XDestroyImage(img);
  return h;
}

}  // namespace

int CmdPixel(int x, int y) {
  auto c = Pixel(x, y);
  if (!c) Fail("pixel outside the screen");
  std::printf("%d %d %d\n", c->R, c->G, c->B);
  return 0;
}

int CmdWaitPixel(int x, int y, Rgb want, int timeout, bool differ) {
  if (!Pixel(x, y)) Fail("pixel outside the screen");
  Watcher w(true);
  std::optional<Rgb> c;
  bool ok = w.WaitUntil(
      [&] {
        c = Pixel(x, y);
        return c && ((*c == want) != differ);
      },
      timeout);
  if (c) std::printf("%d %d %d\n", c->R, c->G, c->B);
  return ok ? 0 : 1;
}

int CmdWaitChange(Geo area, int timeout) {
  auto first = AreaHash(area);
  if (!first) Fail("area outside the screen");
  Watcher w(true);
  if (w.WaitUntil([&] { return AreaHash(area) != first; }, timeout)) return 0;
  std::fprintf(stderr, "xprobe: area unchanged for %d ms\n", timeout);
  return 1;
}

// How often the screen area changes within `ms`, counted on every drawing into it.
int CmdCountChanges(Geo area, int ms) {
  auto last = AreaHash(area);
  if (!last) Fail("area outside the screen");
  Watcher w(true);
  int changes = 0;
  w.WaitUntil(
      [&] {
        auto now = AreaHash(area);
        if (now && now != last) ++changes, last = now;
        return false;
      },
      ms);
  std::printf("%d\n", changes);
  return 0;
}

// Until nothing has been drawn into the window (or its subwindows) for `quietMs`.
int CmdWaitQuiet(::Window win, int quietMs, int timeout) {
  if (!Viewable(win)) Fail("window not viewable");
  const Extension ext = InitDamage();
  if (!ext.Ok) Fail("no DAMAGE extension");
  std::function<void(::Window)> cover = [&](::Window x) {
    CreateDamage(ext, x);
    for (::Window c : Children(x)) cover(c);
  };
  cover(win);
  XSync(gDpy, False);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
  for (;;) {
    while (XPending(gDpy) > 0) {
      XEvent e;
      XNextEvent(gDpy, &e);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      std::fprintf(stderr, "xprobe: window %lu still drawing after %d ms\n", win, timeout);
      return 1;
    }
    pollfd p{ConnectionNumber(gDpy), POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(std::min<long long>(quietMs, left)));
    if (r == 0 && quietMs <= left) return 0;
    if (r < 0 && errno != EINTR) Fail(std::string("poll: ") + std::strerror(errno));
  }
}

// Takes every free cell of the default colormap, as a program of old that wanted
// its own colours did, and stays until killed. The cells hold a 7 x 6 x 6 spread
// of colours, a grid other than a program's usual cube.
int CmdFillColormap() {
  const Colormap map = DefaultColormap(gDpy, DefaultScreen(gDpy));
  std::vector<XColor> cells;
  unsigned long pixel = 0;
  while (XAllocColorCells(gDpy, map, False, nullptr, 0, &pixel, 1)) {
    const int i = int(cells.size());
    XColor c{};
    c.pixel = pixel;
    c.red = static_cast<unsigned short>(i % 7 * 65535 / 6);
    c.green = static_cast<unsigned short>(i / 7 % 6 * 65535 / 5);
    c.blue = static_cast<unsigned short>(i / 42 % 6 * 65535 / 5);
    c.flags = DoRed | DoGreen | DoBlue;
    cells.push_back(c);
  }
  if (cells.empty()) Fail("the default colormap has no free cell (or is not writable)", 1);
  XStoreColors(gDpy, map, cells.data(), int(cells.size()));
  XSync(gDpy, False);
  std::printf("ready %zu\n", cells.size());
  std::fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(gDpy, &e);
  }
}

}  // namespace xprobe
