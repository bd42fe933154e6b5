// The popup menu of the Linux back ends (X11, Wayland): its geometry, painting and
// keyboard navigation, free of any display so that both draw the same menu and
// tests can check it on a pixel buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "os/Os.h"

namespace os::menu {

// Metrics and colours, close to the common desktop's context menus.
constexpr int kBorder = 1;        // the frame line
constexpr int kPad = 2;           // between the frame and the items
constexpr int kItemMinH = 22;     // an item's height at least
constexpr int kItemTextPadY = 4;  // above and below the text
constexpr int kSeparatorH = 9;
constexpr int kTextLeft = 24;   // from the item's left edge (room for a check mark)
constexpr int kTextRight = 28;  // after the longest caption
constexpr int kMinWidth = 100;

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

struct Layout {
  int Width = 0, Height = 0;
  std::vector<os::Rect> Items;  // one per item, window coordinates, full inner width
};

// `text[i]` is the extent of item i's caption (ignored for separators).
inline Layout Arrange(std::span<const os::MenuItem> items, std::span<const os::TextExtent> text) {
  Layout l;
  int textW = 0, y = kBorder + kPad;
  l.Items.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    int h = kSeparatorH;
    if (!IsSeparator(items[i])) {
      const os::TextExtent& e = text[i];
      textW = std::max(textW, e.Width);
      h = std::max(kItemMinH, e.Height + 2 * kItemTextPadY);
    }
    l.Items.push_back({kBorder + kPad, y, 0, y + h});
    y += h;
  }
  l.Width = std::max(kMinWidth, 2 * (kBorder + kPad) + kTextLeft + textW + kTextRight);
  l.Height = y + kPad + kBorder;
  for (os::Rect& r : l.Items) r.Right = l.Width - kBorder - kPad;
  return l;
}

// Renders each item's caption with `text` into `masks` (one per item, empty for a
// separator) and lays the menu out around them.
inline Layout Measure(os::Text& text, std::span<const os::MenuItem> items, std::vector<os::TextMask>& masks) {
  std::vector<os::TextExtent> extents(items.size());
  masks.assign(items.size(), {});
  for (size_t i = 0; i < items.size(); ++i) {
    if (IsSeparator(items[i])) continue;
    os::FontSpec font{"MS Sans Serif", -12, items[i].Default ? os::Bold : 0u};
    masks[i] = text.Render(font, items[i].Caption);
    extents[i] = masks[i].Extent;
  }
  return Arrange(items, extents);
}

// The item at `p` (window coordinates), or -1.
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

// Paints the whole menu into `buf` (l.Width x l.Height); `masks[i]` is item i's caption.
inline void Paint(uint32_t* buf, const Layout& l, std::span<const os::MenuItem> items,
                  std::span<const os::TextMask> masks, int highlight) {
  const int w = l.Width, h = l.Height;
  Fill(buf, w, h, {0, 0, w, h}, kFrame);
  Fill(buf, w, h, {kBorder, kBorder, w - kBorder, h - kBorder}, kBackground);
  for (size_t i = 0; i < items.size(); ++i) {
    const os::Rect& r = l.Items[i];
    if (IsSeparator(items[i])) {
      const int y = r.Top + r.Height() / 2;
      Fill(buf, w, h, {r.Left + kTextLeft - 4, y, r.Right - 4, y + 1}, kSeparator);
      continue;
    }
    const bool hot = static_cast<int>(i) == highlight && Selectable(items[i]);
    if (hot) Fill(buf, w, h, r, kHighlight);
    const os::TextMask& m = masks[i];
    const uint32_t color = !items[i].Enabled ? kGrayText : hot ? kHighlightText : kText;
    BlendMask(buf, w, h, m, r.Left + kTextLeft, r.Top + (r.Height() - m.Extent.Height) / 2, color, r);
  }
}

}  // namespace os::menu
