// Helpers of the Win32 back end: UTF-8 to UTF-16, window classes registered once,
// windows that carry a pointer to their object, and icons made from our pixels or
// loaded from the program's resources.
//
// Supports: any number of window classes (registered on first use, never
// unregistered: they go with the process), icons of any size with an alpha channel.
// Does not: convert UTF-16 back (nothing the system gives us is shown as text).

#include <map>
#include <vector>

#include "os/win32/Win32.h"

namespace os::win32 {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string SystemReason(DWORD err) {
  wchar_t buf[256] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0, buf, 256,
                 nullptr);
  std::string reason = Narrow(buf);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
    reason.pop_back();
  return reason.empty() ? "error " + std::to_string(err) : reason;
}

HINSTANCE Instance() {
  static const HINSTANCE instance = GetModuleHandleW(nullptr);
  return instance;
}

const wchar_t* WindowClass(const wchar_t* name, WNDPROC proc, UINT style, bool bigIcon) {
  static std::map<std::wstring, bool> registered;
  if (!registered.contains(name)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = Instance();
    wc.hIcon = bigIcon ? MainIcon(false) : nullptr;
    wc.hIconSm = bigIcon ? MainIcon(true) : nullptr;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = name;
    // A second registration (after a failed first) is harmless; CreateWindow tells.
    RegisterClassExW(&wc);
    registered[name] = true;
  }
  return name;
}

HWND CreateWindowFor(void* self, const wchar_t* cls, DWORD style, DWORD exStyle, HWND owner,
                     const wchar_t* title) {
  return CreateWindowExW(exStyle, cls, title, style, 0, 0, 0, 0, owner, nullptr, Instance(), self);
}

void Attach(HWND hwnd, UINT msg, LPARAM lParam) {
  if (msg != WM_NCCREATE) return;
  const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
}

void Detach(HWND hwnd) {
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
}

HICON MakeIcon(os::PixelView argb) {
  if (!argb.Pixels || argb.Width <= 0 || argb.Height <= 0 || argb.Stride < argb.Width || argb.Width > 256 ||
      argb.Height > 256)
    return nullptr;
  const int w = argb.Width, h = argb.Height;

  BITMAPV5HEADER bh{};
  bh.bV5Size = sizeof bh;
  bh.bV5Width = w;
  bh.bV5Height = -h;  // top-down, as our pixels are
  bh.bV5Planes = 1;
  bh.bV5BitCount = 32;
  bh.bV5Compression = BI_BITFIELDS;
  bh.bV5RedMask = 0x00FF0000;
  bh.bV5GreenMask = 0x0000FF00;
  bh.bV5BlueMask = 0x000000FF;
  bh.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour =
      CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&bh), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!colour) return nullptr;

  // The AND mask: set where the pixel is transparent. Rows of 1-bit pixels, padded to 16 bits.
  const int maskStride = ((w + 15) / 16) * 2;
  std::vector<uint8_t> mask(static_cast<size_t>(maskStride) * h, 0);
  auto* out = static_cast<uint32_t*>(bits);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t p = argb.Pixels[static_cast<ptrdiff_t>(y) * argb.Stride + x];
      if ((p >> 24) == 0) {
        p = 0;  // black under a set mask bit leaves the screen as it is
        mask[static_cast<size_t>(y) * maskStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      out[static_cast<ptrdiff_t>(y) * w + x] = p;
    }
  }
  GdiFlush();
  HBITMAP monochrome = CreateBitmap(w, h, 1, 1, mask.data());

  ICONINFO ii{};
  ii.fIcon = TRUE;
  ii.hbmMask = monochrome;
  ii.hbmColor = colour;
  HICON icon = monochrome ? CreateIconIndirect(&ii) : nullptr;
  if (monochrome) DeleteObject(monochrome);
  DeleteObject(colour);
  return icon;
}

HICON MainIcon(bool small) {
  auto load = [](int cx, int cy) {
    return static_cast<HICON>(
        LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR | LR_SHARED));
  };
  static const HICON big = load(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  static const HICON little = load(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
  return small ? little : big;
}

}  // namespace os::win32
