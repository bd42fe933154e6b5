#include "os/x11/SniModel.h"

#include <algorithm>

#include "os/x11/MenuLayout.h"

namespace os::x11::sni {

std::string ValidUtf8(std::string_view s) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b == 0) {
      ++i;
      continue;
    }
    if (b < 0x80) {
      out += char(b);
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF)
      len = 2, cp = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
      len = 3, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
      len = 4, cp = b & 0x07, min = 0x10000;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<uint8_t>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = cp << 6 | (c & 0x3F);
    }
    ok = ok && cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += kReplacement;
      ++i;  // resynchronise on the next byte
    }
  }
  return out;
}

std::vector<Pixmap> IconPixmaps(const os::PixelView& image, int maxSize) {
  std::vector<Pixmap> out;
  if (!image.Pixels || image.Width <= 0 || image.Height <= 0) return out;
  const int stride = image.Stride ? image.Stride : image.Width;
  const int largest = std::max(image.Width, image.Height);
  for (int k = 1; k == 1 || largest * k <= maxSize; ++k) {
    Pixmap p;
    p.Width = image.Width * k;
    p.Height = image.Height * k;
    p.Bytes.reserve(static_cast<size_t>(p.Width) * p.Height * 4);
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) {
        const uint32_t v = image.Pixels[static_cast<size_t>(y / k) * stride + x / k];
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
  if (id < 1 || id > static_cast<int32_t>(items_.size())) return -1;
  return menu::Selectable(items_[static_cast<size_t>(id - 1)]) ? id - 1 : -1;
}

}  // namespace os::x11::sni
