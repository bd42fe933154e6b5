// What the StatusNotifierItem service says, apart from the bus: icon pixmaps, the
// menu's items and revisions, strings made fit for the bus. No D-Bus or X here,
// so the tests take it as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/Os.h"

namespace os::freedesktop::sni {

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

// The sizes a host picks from when the image can be made for each: the tray sizes of
// the desktops at 1x (16, 22, 24) and of those at 2x and larger panels (32, 48).
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48};
// With `imageAt` (os::TrayIconData::ImageAt), the image made for each of kIconSizes;
// without it, or where it makes none of them, as above.
std::vector<Pixmap> IconPixmaps(const os::PixelView& image,
                                const std::function<std::vector<uint32_t>(int)>& imageAt);

// The menu as the host sees it: the items the icon's owner gave, each under its
// own id (an item's Id, so that an id names the same item in every revision; 0 is
// the root). A new list of items is a new revision.
class MenuModel {
 public:
  // Takes the items shown now; returns whether they differ from the last ones
  // (the revision went up then).
  bool Update(std::span<const os::MenuItem> items);
  uint32_t Revision() const { return revision_; }
  bool Built() const { return built_; }
  const std::vector<os::MenuItem>& Items() const { return items_; }
  // The item with that id, or null; the root is no item.
  const os::MenuItem* Find(int32_t id) const;
  bool Known(int32_t id) const { return id == 0 || Find(id); }
  // Whether the item can be chosen: not the root, a separator or a disabled item.
  bool Choosable(int32_t id) const;
  bool Same(std::span<const os::MenuItem> items) const;

 private:
  std::vector<os::MenuItem> items_;
  uint32_t revision_ = 1;
  bool built_ = false;
};

// The properties of a menu item that a host may ask for, as bits: a list of names
// from the host becomes one mask, so no name is looked up again per item.
enum MenuKey : unsigned {
  KeyLabel = 1,
  KeyEnabled = 2,
  KeyVisible = 4,
  KeyType = 8,
  KeyChildrenDisplay = 16
};
constexpr unsigned kAllMenuKeys = 31;
// The mask of the names given; no names at all means every property.
unsigned MenuKeys(std::span<const std::string> names);
// The properties item `id` has (the root, a separator or an ordinary item).
unsigned MenuKeysOf(const MenuModel& m, int32_t id);
const char* MenuKeyName(MenuKey key);

// A caption as a menu label: an underscore is the host's mnemonic mark, so the
// caption's own underscores are doubled.
std::string Label(std::string_view caption);

}  // namespace os::freedesktop::sni
