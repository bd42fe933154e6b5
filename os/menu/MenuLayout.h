// The popup menu of the Linux back ends (X11, Wayland): its geometry, painting and
// keyboard navigation, free of any display so that both draw the same menu and
// tests can check it on a pixel buffer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "os/Os.h"

namespace os::menu {

// Metrics and colours, close to the common desktop's context menus; the metrics in
// pixels at scale 1, and at another scale each rounded from them (ToDevice).
constexpr int kBorder = 1;        // the frame line
constexpr int kPad = 2;           // between the frame and the items
constexpr int kItemMinH = 22;     // an item's height at least
constexpr int kItemTextPadY = 4;  // above and below the text
constexpr int kSeparatorH = 9;
constexpr int kTextLeft = 24;   // from the item's left edge (room for a check mark)
constexpr int kTextRight = 28;  // after the longest caption
constexpr int kMinWidth = 100;
constexpr int kSeparatorInset = 4;  // the separator line's ends, in from the text's left and the item's right
constexpr int kFontHeight = 12;     // the captions' character height

constexpr uint32_t kBackground = 0xfff2f2f2;
constexpr uint32_t kFrame = 0xff979797;
constexpr uint32_t kSeparator = 0xffcfcfcf;
constexpr uint32_t kText = 0xff000000;
constexpr uint32_t kGrayText = 0xff8d8d8d;
constexpr uint32_t kHighlight = 0xff0078d7;
constexpr uint32_t kHighlightText = 0xffffffff;

inline bool IsSeparator(const os::MenuItem& m) {
  return m.Caption == "-";
}
inline bool Selectable(const os::MenuItem& m) {
  return !IsSeparator(m) && m.Enabled;
}

// The metrics in device pixels at a scale.
struct Metrics {
  int Border, Pad, ItemMinH, ItemTextPadY, SeparatorH, TextLeft, TextRight, MinWidth, SeparatorInset,
      FontHeight;
  int Line;  // the separator line's thickness
};
inline Metrics ScaledMetrics(double scale) {
  const auto d = [scale](int px) { return os::ToDevice(px, scale); };
  return {d(kBorder),    d(kPad),      d(kItemMinH),       d(kItemTextPadY), d(kSeparatorH),   d(kTextLeft),
          d(kTextRight), d(kMinWidth), d(kSeparatorInset), d(kFontHeight),   std::max(d(1), 1)};
}

struct Layout {
  int Width = 0, Height = 0;    // device pixels
  std::vector<os::Rect> Items;  // one per item, in the menu's device pixels, full inner width
  double Scale = 1;             // device pixels per pixel at scale 1
};

// `text[i]` is the extent of item i's caption at the scale (ignored for separators).
inline Layout Arrange(std::span<const os::MenuItem> items, std::span<const os::TextExtent> text,
                      double scale = 1) {
  const Metrics m = ScaledMetrics(scale);
  Layout l;
  l.Scale = scale;
  int textW = 0, y = m.Border + m.Pad;
  l.Items.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    int h = m.SeparatorH;
    if (!IsSeparator(items[i])) {
      const os::TextExtent& e = text[i];
      textW = std::max(textW, e.Width);
      h = std::max(m.ItemMinH, e.Height + 2 * m.ItemTextPadY);
    }
    l.Items.push_back({m.Border + m.Pad, y, 0, y + h});
    y += h;
  }
  l.Width = std::max(m.MinWidth, 2 * (m.Border + m.Pad) + m.TextLeft + textW + m.TextRight);
  l.Height = y + m.Pad + m.Border;
  for (os::Rect& r : l.Items) r.Right = l.Width - m.Border - m.Pad;
  return l;
}

// The caption font at a scale.
inline os::FontSpec CaptionFont(const os::MenuItem& item, double scale = 1) {
  return {"MS Sans Serif", -ScaledMetrics(scale).FontHeight, item.Default ? os::Bold : 0u};
}

// Renders each item's caption with `text` into `masks` (one per item, empty for a
// separator) and lays the menu out around them, at `scale`.
inline Layout Measure(os::Text& text, std::span<const os::MenuItem> items, std::vector<os::TextMask>& masks,
                      double scale = 1) {
  std::vector<os::TextExtent> extents(items.size());
  masks.assign(items.size(), {});
  for (size_t i = 0; i < items.size(); ++i) {
    if (IsSeparator(items[i])) continue;
    masks[i] = text.Render(CaptionFont(items[i], scale), items[i].Caption);
    extents[i] = masks[i].Extent;
  }
  return Arrange(items, extents, scale);
}

// Where the system sizes windows in units of which a device pixel may be a
// fraction (Wayland's surface units): widens the layout to the device pixels of
// the smallest whole number of units that holds it, and returns that size in units.
inline os::Point FitToUnits(Layout& l) {
  const auto units = [&l](int device) {
    int u = std::max(1, static_cast<int>(std::ceil(device / l.Scale)));
    while (u > 1 && os::ToDevice(u - 1, l.Scale) >= device) --u;
    while (os::ToDevice(u, l.Scale) < device) ++u;
    return u;
  };
  const os::Point size{units(l.Width), units(l.Height)};
  const int inset = l.Items.empty() ? 0 : l.Width - l.Items.front().Right;
  l.Width = os::ToDevice(size.X, l.Scale);
  l.Height = os::ToDevice(size.Y, l.Scale);
  for (os::Rect& r : l.Items) r.Right = l.Width - inset;
  return size;
}

// The item at `p` (the layout's device pixels), or -1.
inline int HitTest(const Layout& l, os::Point p) {
  for (size_t i = 0; i < l.Items.size(); ++i) {
    const os::Rect& r = l.Items[i];
    if (p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom) return static_cast<int>(i);
  }
  return -1;
}

// The next selectable item from `current` in direction `dir` (+1 down, -1 up),
// wrapping; from -1, down gives the first and up the last. -1 when none is.
inline int Step(std::span<const os::MenuItem> items, int current, int dir) {
  const int n = static_cast<int>(items.size());
  if (n == 0) return -1;
  int i = current;
  if (i < 0 || i >= n) i = dir > 0 ? -1 : n;
  for (int k = 0; k < n; ++k) {
    i = ((i + dir) % n + n) % n;
    if (Selectable(items[static_cast<size_t>(i)])) return i;
  }
  return -1;
}

// What a key does in an open menu, by its keysym (X11 and xkb number keys alike):
// moves the highlight, or ends the menu with a choice (an index, -1 dismissed).
struct KeyResult {
  int Highlight;
  std::optional<int> Choice;
};
inline KeyResult OnKey(std::span<const os::MenuItem> items, int highlight, uint32_t keysym) {
  switch (keysym) {
    case 0xff54:  // Down
    case 0xff99:  // KP_Down
      return {Step(items, highlight, +1), std::nullopt};
    case 0xff52:  // Up
    case 0xff97:  // KP_Up
      return {Step(items, highlight, -1), std::nullopt};
    case 0xff50:  // Home
    case 0xff95:  // KP_Home
      return {Step(items, -1, +1), std::nullopt};
    case 0xff57:  // End
    case 0xff9c:  // KP_End
      return {Step(items, -1, -1), std::nullopt};
    case 0xff0d:  // Return
    case 0xff8d:  // KP_Enter
    case 0x0020:  // space
      return {highlight, highlight >= 0 ? std::optional<int>(highlight) : std::nullopt};
    case 0xff1b:  // Escape
      return {highlight, -1};
    default:
      return {highlight, std::nullopt};
  }
}

// Top-left of a w x h menu asked for at `at`, as the common desktop's popup menus
// open: right and down from the point; left of it where it would pass the area's
// right edge, above it where it would pass the bottom; then moved inside the area,
// the top-left edge first where it is larger. A point on a panel outside the area
// so opens beside the panel, not over it.
inline os::Point Place(os::Point at, int w, int h, os::Rect area) {
  auto axis = [](int p, int size, int lo, int hi) {
    int v = p + size > hi ? p - size : p;
    if (v + size > hi) v = hi - size;
    return std::max(v, lo);
  };
  return {axis(at.X, w, area.Left, area.Right), axis(at.Y, h, area.Top, area.Bottom)};
}

// A caption's coverage mask blended in `color` at (x, y) of a w x h buffer.
inline void BlendMask(uint32_t* buf, int w, int h, const os::TextMask& m, int x, int y, uint32_t color,
                      os::Rect clip) {
  const int mw = m.Extent.Width, mh = m.Extent.Height;
  if (mw <= 0 || mh <= 0 || m.Coverage.size() < static_cast<size_t>(mw) * mh) return;
  clip.Left = std::max(clip.Left, 0);
  clip.Top = std::max(clip.Top, 0);
  clip.Right = std::min(clip.Right, w);
  clip.Bottom = std::min(clip.Bottom, h);
  const uint32_t cr = (color >> 16) & 0xff, cg = (color >> 8) & 0xff, cb = color & 0xff;
  for (int my = 0; my < mh; ++my) {
    const int py = y + my;
    if (py < clip.Top || py >= clip.Bottom) continue;
    const uint8_t* cov = m.Coverage.data() + static_cast<size_t>(my) * mw;
    uint32_t* row = buf + static_cast<size_t>(py) * w;
    for (int mx = 0; mx < mw; ++mx) {
      const int px = x + mx;
      const uint32_t a = cov[mx];
      if (a == 0 || px < clip.Left || px >= clip.Right) continue;
      const uint32_t d = row[px];
      auto mix = [a](uint32_t s, uint32_t t) { return (s * a + t * (255 - a) + 127) / 255; };
      row[px] =
          0xff000000u | mix(cr, (d >> 16) & 0xff) << 16 | mix(cg, (d >> 8) & 0xff) << 8 | mix(cb, d & 0xff);
    }
  }
}

inline void Fill(uint32_t* buf, int w, int h, os::Rect r, uint32_t color) {
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  r.Right = std::min(r.Right, w);
  r.Bottom = std::min(r.Bottom, h);
  for (int y = r.Top; y < r.Bottom; ++y)
    std::fill(buf + static_cast<size_t>(y) * w + r.Left, buf + static_cast<size_t>(y) * w + r.Right, color);
}

// Paints the whole menu into `buf` (l.Width x l.Height); `masks[i]` is item i's
// caption at the layout's scale.
inline void Paint(uint32_t* buf, const Layout& l, std::span<const os::MenuItem> items,
                  std::span<const os::TextMask> masks, int highlight) {
  const Metrics m = ScaledMetrics(l.Scale);
  const int w = l.Width, h = l.Height;
  Fill(buf, w, h, {0, 0, w, h}, kFrame);
  Fill(buf, w, h, {m.Border, m.Border, w - m.Border, h - m.Border}, kBackground);
  for (size_t i = 0; i < items.size(); ++i) {
    const os::Rect& r = l.Items[i];
    if (IsSeparator(items[i])) {
      const int y = r.Top + r.Height() / 2 - m.Line / 2;
      Fill(buf, w, h, {r.Left + m.TextLeft - m.SeparatorInset, y, r.Right - m.SeparatorInset, y + m.Line},
           kSeparator);
      continue;
    }
    const bool hot = static_cast<int>(i) == highlight && Selectable(items[i]);
    if (hot) Fill(buf, w, h, r, kHighlight);
    const os::TextMask& t = masks[i];
    const uint32_t color = !items[i].Enabled ? kGrayText : hot ? kHighlightText : kText;
    BlendMask(buf, w, h, t, r.Left + m.TextLeft, r.Top + (r.Height() - t.Extent.Height) / 2, color, r);
  }
}

}  // namespace os::menu
