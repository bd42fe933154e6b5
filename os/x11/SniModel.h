// What the StatusNotifierItem service says, apart from the bus: icon pixmaps, the
// menu's items and revisions, strings made fit for the bus. No D-Bus or X here,
// so the tests take it as it is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/Os.h"

namespace os::x11::sni {

// `s` with every byte that is not part of a valid UTF-8 character (overlong forms,
// surrogates and code points past U+10FFFF included) replaced by U+FFFD, and NUL
// bytes dropped, as a D-Bus string must be.
std::string ValidUtf8(std::string_view s);

// One IconPixmap entry: ARGB32 in network byte order (A, R, G, B bytes per pixel).
struct Pixmap {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Bytes;
  bool operator==(const Pixmap&) const = default;
};

// The image at its own size and, for hosts that draw large, whole-number
// enlargements up to `maxSize` (nearest neighbour, so the pixels stay crisp). An
// empty image gives no pixmap.
std::vector<Pixmap> IconPixmaps(const os::PixelView& image, int maxSize = 32);

// The menu as the host sees it: the visible items of the component's popup menu,
// item i with id i + 1 (0 is the root), separators included so that ids and the
// popup's indices map one to one. A new list of items is a new revision.
class MenuModel {
 public:
  // Takes the items shown now; returns whether they differ from the last ones
  // (the revision went up then).
  bool Update(std::span<const os::MenuItem> items);
  uint32_t Revision() const { return revision_; }
  const std::vector<os::MenuItem>& Items() const { return items_; }
  // The popup index of an id that can be chosen (not the root, a separator, a
  // disabled or an unknown item), or -1.
  int IndexOf(int32_t id) const;
  bool Known(int32_t id) const { return id >= 0 && id <= static_cast<int32_t>(items_.size()); }
  bool Same(std::span<const os::MenuItem> items) const;

 private:
  std::vector<os::MenuItem> items_;
  uint32_t revision_ = 1;
};

// A caption as a menu label: an underscore is the host's mnemonic mark, so the
// caption's own underscores are doubled.
std::string Label(std::string_view caption);

}  // namespace os::x11::sni
