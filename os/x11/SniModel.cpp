/*
 * Prepares what the StatusNotifierItem service sends, with no bus involved: strings cleaned for
 * D-Bus, ARGB byte pixmaps at whole multiples of an image's size, and mnemonic-safe labels.
 * MenuModel keeps the last item list, and its revision rises only when Same finds a difference.
 */
#include "os/x11/SniModel.h"

#include <algorithm>

#include "os/Utf8.h"
#include "os/x11/MenuLayout.h"

namespace os::x11::sni {

std::string ValidUtf8(std::string_view s) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const utf8::Char c = utf8::At(s, i);
    if (c.Valid) {
      // A valid NUL is skipped whole, not replaced.
      if (c.Code != 0) out.append(s.substr(i, c.Length));
      i += c.Length;
    } else {
      out += kReplacement;
      ++i;  // every bad byte is replaced: resynchronise on the next one
    }
  }
  return out;
}

std::vector<Pixmap> IconPixmaps(const os::PixelView& image, int maxSize) {
  std::vector<Pixmap> out;
  if (!image.Pixels || image.Width <= 0 || image.Height <= 0) return out;
  const int stride = image.Stride ? image.Stride : image.Width;
  const int largest = std::max(image.Width, image.Height);
  // k = 1 is always produced, even past maxSize; a 16x16 image with maxSize 32 gives 16 and 32
  // pixel pixmaps.
  for (int k = 1; k == 1 || largest * k <= maxSize; ++k) {
    Pixmap p;
    p.Width = image.Width * k;
    p.Height = image.Height * k;
    p.Bytes.reserve(static_cast<size_t>(p.Width) * p.Height * 4);
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) {
        // Nearest neighbour: output (x, y) reads source (x / k, y / k); the stride is in pixels.
        const uint32_t v = image.Pixels[static_cast<size_t>(y / k) * stride + x / k];
        // Highest byte first, so 0xAARRGGBB becomes A, R, G, B.
        for (int shift : {24, 16, 8, 0}) p.Bytes.push_back(static_cast<uint8_t>(v >> shift));
      }
    out.push_back(std::move(p));
  }
  return out;
}

std::string Label(std::string_view caption) {
  std::string out;
  for (char c : caption) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

bool MenuModel::Same(std::span<const os::MenuItem> items) const {
  // Lists of different lengths differ; fields other than these three never raise the revision.
  return std::equal(items.begin(), items.end(), items_.begin(), items_.end(),
                    [](const auto& a, const auto& b) {
                      return a.Caption == b.Caption && a.Enabled == b.Enabled && a.Default == b.Default;
                    });
}

bool MenuModel::Update(std::span<const os::MenuItem> items) {
  if (Same(items)) return false;
  items_.assign(items.begin(), items.end());
  ++revision_;
  return true;
}

int MenuModel::IndexOf(int32_t id) const {
  // The root (0) and ids past the end give -1; id i is index i - 1.
  if (id < 1 || id > static_cast<int32_t>(items_.size())) return -1;
  return menu::Selectable(items_[static_cast<size_t>(id - 1)]) ? id - 1 : -1;
}

}  // namespace os::x11::sni
