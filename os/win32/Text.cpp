// Text through GDI: fonts made with CreateFontW, measured with
// GetTextExtentPoint32W and GetTextMetricsW, and drawn white on black into a 32-bit
// DIB section whose green channel becomes the coverage mask.
//
// Supports: any installed face by name ("MS Sans Serif" is the system's own),
// character height (Height < 0) and cell height (Height > 0) as GDI means them,
// bold, italic, underline and strike-out, greyscale antialiasing where the system
// does it (ANTIALIASED_QUALITY), and the last few fonts kept for reuse.
// Does not: ClearType (the mask has one channel), or draw the overhang of italic
// glyphs beyond the advance width.

#include <algorithm>
#include <list>
#include <tuple>

#include "os/win32/Win32.h"

namespace os::win32 {
namespace {

constexpr int kMaxPixelHeight = 1024;
constexpr int kMaxMaskWidth = 1 << 16;
constexpr size_t kCachedFonts = 8;

class GdiText final : public os::Text {
 public:
  GdiText() : dc_(CreateCompatibleDC(nullptr)) {}

  os::TextExtent Measure(const os::FontSpec& f, std::string_view utf8) override {
    const std::wstring s = Widen(utf8);
    return Extent(Select(f), s);
  }

  os::TextMask Render(const os::FontSpec& f, std::string_view utf8) override {
    const std::wstring s = Widen(utf8);
    HFONT font = Select(f);
    os::TextMask m;
    m.Extent = Extent(font, s);
    const int w = std::min(m.Extent.Width, kMaxMaskWidth), h = m.Extent.Height;
    m.Extent.Width = w;
    m.Coverage.assign(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)), 0);
    if (w <= 0 || h <= 0 || !dc_) return m;

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp) return m;
    HGDIOBJ oldBmp = SelectObject(dc_, bmp);
    HGDIOBJ oldFont = SelectObject(dc_, font);
    SetTextColor(dc_, RGB(255, 255, 255));
    SetBkColor(dc_, RGB(0, 0, 0));
    SetBkMode(dc_, OPAQUE);
    SetTextAlign(dc_, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    RECT r{0, 0, w, h};
    ExtTextOutW(dc_, 0, 0, ETO_OPAQUE, &r, s.c_str(), static_cast<UINT>(s.size()), nullptr);
    GdiFlush();
    const auto* px = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < m.Coverage.size(); ++i) m.Coverage[i] = static_cast<uint8_t>(px[i] >> 8);
    SelectObject(dc_, oldFont);
    SelectObject(dc_, oldBmp);
    DeleteObject(bmp);
    return m;
  }

 private:
  using Key = std::tuple<std::string, int, unsigned>;

  os::TextExtent Extent(HFONT font, const std::wstring& s) {
    os::TextExtent e;
    if (!dc_ || !font) return e;
    HGDIOBJ old = SelectObject(dc_, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc_, &tm);
    SIZE size{};
    if (!s.empty()) GetTextExtentPoint32W(dc_, s.c_str(), static_cast<int>(s.size()), &size);
    SelectObject(dc_, old);
    e.Width = size.cx;
    e.Height = tm.tmHeight;
    e.Ascent = tm.tmAscent;
    return e;
  }

  HFONT Select(const os::FontSpec& f) {
    const int height = std::clamp(f.Height, -kMaxPixelHeight, kMaxPixelHeight);
    Key key{f.Name, height, f.Style};
    for (auto it = fonts_.begin(); it != fonts_.end(); ++it) {
      if (it->first != key) continue;
      fonts_.splice(fonts_.begin(), fonts_, it);  // most recent first
      return it->second;
    }
    const std::wstring face = Widen(f.Name.empty() ? std::string("MS Sans Serif") : f.Name);
    HFONT font =
        CreateFontW(height, 0, 0, 0, (f.Style & os::Bold) ? FW_BOLD : FW_NORMAL, (f.Style & os::Italic) != 0,
                    (f.Style & os::Underline) != 0, (f.Style & os::StrikeOut) != 0, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                    face.substr(0, LF_FACESIZE - 1).c_str());
    if (!font) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    fonts_.emplace_front(std::move(key), font);
    if (fonts_.size() > kCachedFonts) {
      DeleteObject(fonts_.back().second);
      fonts_.pop_back();
    }
    return font;
  }

  HDC dc_;
  std::list<std::pair<Key, HFONT>> fonts_;
};

}  // namespace

os::Text& TextEngine() {
  static GdiText* engine = new GdiText();  // loaded on first use, kept for the process
  return *engine;
}

}  // namespace os::win32
