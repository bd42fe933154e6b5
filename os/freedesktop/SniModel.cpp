/*
 * Holds the parts of the item that need no bus: string cleanup, pixel views turned into IconPixmap
 * entries, caption escaping, and the menu model with its property masks. MenuModel::Update filters
 * and stores the owner's items and raises the revision when they change; Find, Known and Choosable
 * look ids up in that stored list, and MenuKeys and MenuKeysOf make the masks that say which
 * properties an item reports.
 */
#include "os/freedesktop/SniModel.h"

#include <algorithm>
#include <cstdint>

#include "os/Utf8.h"

namespace os::freedesktop::sni {

std::string ValidUtf8(std::string_view s) {
  // Fast path: a string that is already valid and free of NUL is returned as a copy.
  if (utf8::IsValid(s) && s.find('\0') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const utf8::Char c = utf8::At(s, i);
    if (c.Valid) {
      // NUL is a valid character but is dropped, since a D-Bus string cannot hold it.
      if (c.Code != 0) out.append(s.substr(i, c.Length));
      i += c.Length;
    } else {
      utf8::Append(out, utf8::kReplacement);
      ++i;  // every bad byte is replaced: resynchronise on the next one
    }
  }
  return out;
}

std::vector<Pixmap> IconPixmaps(const os::PixelView& image, int maxSize) {
  std::vector<Pixmap> out;
  if (!image.Pixels || image.Width <= 0 || image.Height <= 0) return out;
  // A stride of 0 means packed rows; the stride counts pixels, since it indexes the uint32 pixel
  // array.
  const int stride = image.Stride ? image.Stride : image.Width;
  const int largest = std::max(image.Width, image.Height);
  // k=1 always runs, even for an image larger than maxSize. Example: 16x16 with maxSize 32 gives
  // 16 and 32; 20x10 gives only k=1, since 40 > 32.
  for (int k = 1; k == 1 || largest * k <= maxSize; ++k) {
    Pixmap p;
    p.Width = image.Width * k;
    p.Height = image.Height * k;
    p.Bytes.reserve(static_cast<size_t>(p.Width) * p.Height * 4);
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) {
        // Nearest neighbour: each source pixel is repeated k by k.
        const uint32_t v = image.Pixels[static_cast<size_t>(y / k) * stride + x / k];
        // Most significant byte first, so 0xAARRGGBB gives A, R, G, B.
        for (int shift : {24, 16, 8, 0}) p.Bytes.push_back(static_cast<uint8_t>(v >> shift));
      }
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<Pixmap> IconPixmaps(const os::PixelView& image,
                                const std::function<std::vector<uint32_t>(int)>& imageAt) {
  std::vector<Pixmap> out;
  if (imageAt)
    for (int size : kIconSizes) {
      const std::vector<uint32_t> px = imageAt(size);
      // A size whose image has the wrong pixel count is skipped, e.g. 16 needs exactly 256 values.
      if (px.size() != size_t(size) * size_t(size)) continue;
      Pixmap p;
      p.Width = p.Height = size;
      p.Bytes.reserve(px.size() * 4);
      for (uint32_t v : px)
        for (int shift : {24, 16, 8, 0}) p.Bytes.push_back(static_cast<uint8_t>(v >> shift));
      out.push_back(std::move(p));
    }
  // When no size worked, falls back to the plain image with the default maxSize of 32.
  return out.empty() ? IconPixmaps(image) : out;
}

std::string Label(std::string_view caption) {
  std::string out;
  for (char c : caption) {
    // Example: "a_b" becomes "a__b".
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

bool MenuModel::Same(std::span<const os::MenuItem> items) const {
  // Compares with the stored, already filtered list, field by field; lists of different lengths
  // are never the same.
  return std::equal(
      items.begin(), items.end(), items_.begin(), items_.end(), [](const auto& a, const auto& b) {
        return a.Id == b.Id && a.Caption == b.Caption && a.Enabled == b.Enabled && a.Default == b.Default;
      });
}

bool MenuModel::Update(std::span<const os::MenuItem> items) {
  // Built is set even when the items are unchanged.
  built_ = true;
  if (Same(items)) return false;
  items_.assign(items.begin(), items.end());
  // No item may take the root's id or another item's: such an item is left out.
  std::erase_if(items_, [](const os::MenuItem& i) { return i.Id == 0 || i.Id > uint32_t(INT32_MAX); });
  // Keeps the first of duplicate ids; i-- re-examines the element that moved into slot i. Example:
  // ids [3, 5, 3, 7] become [3, 5, 7].
  for (size_t i = 1; i < items_.size(); ++i)
    if (std::any_of(items_.begin(), items_.begin() + ptrdiff_t(i),
                    [&](auto& e) { return e.Id == items_[i].Id; }))
      items_.erase(items_.begin() + ptrdiff_t(i--));
  ++revision_;
  return true;
}

const os::MenuItem* MenuModel::Find(int32_t id) const {
  // The root and negative ids are never items.
  if (id <= 0) return nullptr;
  for (const os::MenuItem& i : items_)
    if (i.Id == uint32_t(id)) return &i;
  return nullptr;
}

bool MenuModel::Choosable(int32_t id) const {
  const os::MenuItem* i = Find(id);
  // A caption of "-" marks a separator.
  return i && i->Enabled && i->Caption != "-";
}

unsigned MenuKeys(std::span<const std::string> names) {
  // Example: {"label", "type"} gives 9; unknown names add nothing, so {"icon"} gives 0, not every
  // key.
  if (names.empty()) return kAllMenuKeys;
  unsigned mask = 0;
  for (const std::string& n : names)
    for (unsigned k = 1; k <= KeyChildrenDisplay; k <<= 1)
      if (n == MenuKeyName(MenuKey(k))) mask |= k;
  return mask;
}

unsigned MenuKeysOf(const MenuModel& m, int32_t id) {
  // The root has only children-display, a separator only type, any other item label, enabled and
  // visible (7).
  if (id == 0) return KeyChildrenDisplay;
  const os::MenuItem* i = m.Find(id);
  if (!i) return 0;
  return i->Caption == "-" ? unsigned(KeyType) : unsigned(KeyLabel | KeyEnabled | KeyVisible);
}

const char* MenuKeyName(MenuKey key) {
  switch (key) {
    case KeyLabel:
      return "label";
    case KeyEnabled:
      return "enabled";
    case KeyVisible:
      return "visible";
    case KeyType:
      return "type";
    case KeyChildrenDisplay:
      return "children-display";
  }
  // Reached for a value outside the enum, such as a combined mask.
  return "";
}

}  // namespace os::freedesktop::sni
