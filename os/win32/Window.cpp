// Top-level windows of the Win32 back end: the forms' windows and the
// application's own window.
//
// The application window is a hidden, captioned top-level window of zero size. It
// owns every form window, so the forms get no taskbar button of their own, and it
// carries the program's one taskbar button while it is visible. A close request on
// it (from the taskbar) goes to the first form, the main form.
//
// Supports: borderless (WS_POPUP) form windows with the program's icon, bounds as
// the client area, ShowWindow commands as given, window regions (the window owns
// the region once it is set), the real SetWindowPos (topmost included), pixels
// presented with SetDIBitsToDevice, the left, right and middle buttons with double
// clicks (CS_DBLCLKS) and the capture held from a press until every button is up,
// the system's move loop (WM_SYSCOMMAND SC_MOVE + HTCAPTION), close requests and
// moves reported to the listener.
// Per-monitor DPI: bounds, places, moves, mouse events and what the system lost are
// in coordinate units (positions by the monitor they are on, DeviceUnits.h); the
// pixels presented and the region are in device pixels. A window's scale is its
// DPI / 96; WM_DPICHANGED (another monitor, another setting) gives it the new
// scale, the system's suggested place and its size in units at that scale
// (WM_GETDPISCALEDSIZE asks for that same size beforehand, where the system asks);
// then the listener presents everything anew. Wine 8 has one DPI for every
// window and sends neither message.
// Does not: keyboard input, the wheel, non-client areas (no border styles), or
// report the application window's own messages other than its minimising (which
// hides the forms it owns by itself).

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "os/win32/DeviceUnits.h"
#include "os/win32/Win32.h"

namespace os::win32 {
namespace {

constexpr WPARAM kMoveByCaption = SC_MOVE | HTCAPTION;  // 0xF012

std::vector<HWND>& FormWindows() {  // creation order: the first is the main form's
  static std::vector<HWND> list;
  return list;
}

class Win32Window final : public os::Window {
 public:
  Win32Window(os::WindowListener* listener, bool application);
  ~Win32Window() override;

  void SetBounds(os::Rect outer) override;
  os::Rect Bounds() const override;
  void SetTitle(const std::string& utf8) override;
  void SetIcon(os::PixelView argb) override;
  void Show(os::ShowMode mode) override;
  bool Visible() const override { return IsWindowVisible(hwnd_) != FALSE; }
  bool SetRegion(std::span<const os::Rect> rects) override;
  bool RemoveRegion() override { return SetWindowRgn(hwnd_, nullptr, TRUE) != 0; }
  void Place(const os::Placement& p) override;
  void Present(os::PixelView pixels, os::Point at) override;
  void BeginMove() override;
  void ReleaseCapture() override;
  void SetForeground() override { SetForegroundWindow(hwnd_); }
  void PostNull() override { PostMessageW(hwnd_, WM_NULL, 0, 0); }
  uintptr_t NativeHandle() const override { return reinterpret_cast<uintptr_t>(hwnd_); }
  double Scale() const override { return scale_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnMouse(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnPaint();
  void OnDpiChanged(UINT dpi, const RECT& suggested);
  os::Rect Outer(os::Rect client) const;  // the window rectangle around a client area
  // The window rectangle around a client area given in units, in device pixels.
  os::Rect DeviceOuter(os::Rect client) const;
  os::Rect DeviceOuter(os::Point at, os::Point units, double scale) const;
  DWORD Style() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)); }
  DWORD ExStyle() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)); }

  os::WindowListener* listener_;  // null for the application window
  HWND hwnd_ = nullptr;
  HICON bigIcon_ = nullptr, smallIcon_ = nullptr;  // from SetIcon, ours
  bool ready_ = false;  // CreateWindowEx has returned: its WM_MOVE to 0,0 is not news for the listener
  double scale_ = 1;
  std::optional<os::Point> units_;  // the client area's size in units, once set
};

Win32Window::Win32Window(os::WindowListener* listener, bool application) : listener_(listener) {
  if (application) {
    // Captioned and minimisable so its taskbar button has the usual menu; zero-sized,
    // so that nothing of it shows while it carries the button. Its title is the
    // program's name, as the button shows it.
    const wchar_t* cls = WindowClass(L"Project1.Application", &Proc, 0, true);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring title = path;
    title = title.substr(title.find_last_of(L"\\/") + 1);
    title = title.substr(0, title.find_last_of(L'.'));
    hwnd_ = CreateWindowFor(this, cls, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS,
                            0, nullptr, title.c_str());
    if (hwnd_) {
      const int x = GetSystemMetrics(SM_CXSCREEN) / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2;
      ::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
      // Nothing of it is ever seen; where a zero-sized window still gets a pixel on
      // the screen (Wine shows one), the empty region hides that.
      SetWindowRgn(hwnd_, CreateRectRgn(0, 0, 0, 0), FALSE);
    }
  } else {
    const wchar_t* cls = WindowClass(L"Project1.Form", &Proc, CS_DBLCLKS, true);
    hwnd_ = CreateWindowFor(this, cls, WS_POPUP | WS_CLIPCHILDREN, 0,
                            reinterpret_cast<HWND>(ApplicationWindow().NativeHandle()));
    if (hwnd_) FormWindows().push_back(hwnd_);
  }
  if (!hwnd_)
    throw std::runtime_error("CreateWindowEx failed (error " + std::to_string(GetLastError()) + ")");
  scale_ = DpiScale(WindowDpi(hwnd_));
  ready_ = true;
}

Win32Window::~Win32Window() {
  std::erase(FormWindows(), hwnd_);
  Detach(hwnd_);  // the listener may be half destroyed: no more calls to it
  DestroyWindow(hwnd_);
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
}

os::Rect Win32Window::Outer(os::Rect client) const {
  RECT r{client.Left, client.Top, client.Right, client.Bottom};
  AdjustWindowRectEx(&r, Style(), FALSE, ExStyle());
  return {r.left, r.top, r.right, r.bottom};
}

// The top-left goes by the monitor it lands on; the size is at the window's own
// scale, which the system changes with WM_DPICHANGED where that monitor's differs.
os::Rect Win32Window::DeviceOuter(os::Rect client) const {
  const POINT at = UnitsToDevice({client.Left, client.Top});
  return DeviceOuter({at.x, at.y}, {client.Width(), client.Height()}, scale_);
}

os::Rect Win32Window::DeviceOuter(os::Point at, os::Point units, double scale) const {
  return Outer({at.X, at.Y, at.X + os::ToDevice(units.X, scale), at.Y + os::ToDevice(units.Y, scale)});
}

void Win32Window::SetBounds(os::Rect client) {
  units_ = os::Point{client.Width(), client.Height()};
  const os::Rect o = DeviceOuter(client);
  ::SetWindowPos(hwnd_, nullptr, o.Left, o.Top, o.Width(), o.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

os::Rect Win32Window::Bounds() const {
  RECT r{};
  GetClientRect(hwnd_, &r);
  POINT p{0, 0};
  ClientToScreen(hwnd_, &p);
  const os::Point at = DeviceToUnits(p);
  return {at.X, at.Y, at.X + UnitsOf(r.right, scale_), at.Y + UnitsOf(r.bottom, scale_)};
}

void Win32Window::OnDpiChanged(UINT dpi, const RECT& suggested) {
  if (dpi == 0) return;
  scale_ = DpiScale(dpi);
  // For a window of a fixed size in units the suggestion is that size already,
  // give or take the rounding of the system's own scaling.
  const os::Point at{suggested.left, suggested.top};
  const os::Rect o =
      units_ ? DeviceOuter(at, *units_, scale_) : os::Rect{at.X, at.Y, suggested.right, suggested.bottom};
  ::SetWindowPos(hwnd_, nullptr, o.Left, o.Top, o.Width(), o.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  CallOut([&] { listener_->OnScaleChanged(); });
}

void Win32Window::SetTitle(const std::string& utf8) {
  SetWindowTextW(hwnd_, Widen(utf8).c_str());
}

void Win32Window::SetIcon(os::PixelView argb) {
  HICON icon = MakeIcon(argb);
  HICON small = MakeIcon(argb);  // the system scales each as it needs; one handle per slot
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon ? icon : MainIcon(false)));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small ? small : MainIcon(true)));
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
  bigIcon_ = icon;
  smallIcon_ = small;
}

bool Win32Window::SetRegion(std::span<const os::Rect> rects) {
  std::vector<RECT> list;
  list.reserve(rects.size());
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  for (const os::Rect& r : rects) {
    if (r.Empty()) continue;
    list.push_back({r.Left, r.Top, r.Right, r.Bottom});
    left = std::min(left, r.Left), top = std::min(top, r.Top);
    right = std::max(right, r.Right), bottom = std::max(bottom, r.Bottom);
  }
  const RECT bound = list.empty() ? RECT{0, 0, 0, 0} : RECT{left, top, right, bottom};
  std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + list.size() * sizeof(RECT));
  RGNDATAHEADER h{};
  h.dwSize = sizeof h;
  h.iType = RDH_RECTANGLES;
  h.nCount = static_cast<DWORD>(list.size());
  h.nRgnSize = static_cast<DWORD>(list.size() * sizeof(RECT));
  h.rcBound = bound;
  std::memcpy(data.data(), &h, sizeof h);
  if (!list.empty()) std::memcpy(data.data() + sizeof h, list.data(), list.size() * sizeof(RECT));
  HRGN rgn = ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()),
                             reinterpret_cast<const RGNDATA*>(data.data()));
  if (!rgn) return false;
  if (!SetWindowRgn(hwnd_, rgn, TRUE)) {
    DeleteObject(rgn);  // refused: still ours
    return false;
  }
  return true;  // the window owns the region now and deletes it with itself
}

void Win32Window::Show(os::ShowMode mode) {
  using M = os::ShowMode;
  int cmd = SW_SHOWNORMAL;
  switch (mode) {
    case M::Hide:
      cmd = SW_HIDE;
      break;
    case M::Normal:
      cmd = SW_SHOWNORMAL;
      break;
    case M::NormalNoActivate:
      cmd = SW_SHOWNOACTIVATE;
      break;
    case M::Current:
      cmd = SW_SHOW;
      break;
    case M::CurrentNoActivate:
      cmd = SW_SHOWNA;
      break;
    case M::Restore:
      cmd = SW_RESTORE;
      break;
    case M::Default:
      cmd = SW_SHOWDEFAULT;
      break;
    case M::Minimized:
      cmd = SW_SHOWMINIMIZED;
      break;
    case M::MinimizedNoActivate:
      cmd = SW_SHOWMINNOACTIVE;
      break;
    case M::Minimize:
      cmd = SW_MINIMIZE;
      break;
    case M::ForceMinimize:
      cmd = SW_FORCEMINIMIZE;
      break;
    case M::Maximized:
      cmd = SW_SHOWMAXIMIZED;
      break;
  }
  ShowWindow(hwnd_, cmd);
}

void Win32Window::Place(const os::Placement& p) {
  HWND after = nullptr;
  UINT flags = 0;
  switch (p.Z) {
    case os::ZOrder::Keep:
      flags |= SWP_NOZORDER;
      break;
    case os::ZOrder::Top:
      after = HWND_TOP;
      break;
    case os::ZOrder::Bottom:
      after = HWND_BOTTOM;
      break;
    case os::ZOrder::Topmost:
      after = HWND_TOPMOST;
      break;
    case os::ZOrder::NotTopmost:
      after = HWND_NOTOPMOST;
      break;
    case os::ZOrder::Behind:
      after = reinterpret_cast<HWND>(p.Behind);
      break;
  }
  if (!p.Move) flags |= SWP_NOMOVE;
  if (!p.Resize) flags |= SWP_NOSIZE;
  if (!p.Activate) flags |= SWP_NOACTIVATE;
  if (p.Visible == os::Placement::Visibility::Show) flags |= SWP_SHOWWINDOW;
  if (p.Visible == os::Placement::Visibility::Hide) flags |= SWP_HIDEWINDOW;
  if (p.Resize) units_ = os::Point{p.Bounds.Width(), p.Bounds.Height()};
  const os::Rect o = DeviceOuter(p.Bounds);
  ::SetWindowPos(hwnd_, after, o.Left, o.Top, o.Width(), o.Height(), flags);
}

void Win32Window::Present(os::PixelView pv, os::Point at) {
  if (!pv.Pixels || pv.Stride < pv.Width) return;
  // The system clips to the client area; only a start left of or above it is cut here.
  const int sx = std::max(0, -at.X), sy = std::max(0, -at.Y);
  const os::Rect area{at.X + sx, at.Y + sy, at.X + pv.Width, at.Y + pv.Height};
  if (area.Empty()) return;

  // Only the rows of the area, so the source rectangle means the same for any DIB height.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = pv.Stride;
  bi.bmiHeader.biHeight = -area.Height();  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;  // 0xAARRGGBB in memory is B, G, R, A: what BI_RGB reads
  const uint32_t* rows = pv.Pixels + static_cast<ptrdiff_t>(sy) * pv.Stride;

  // Not the paint DC: it is clipped to what the system lost, and the listener may
  // present more than that while it paints.
  HDC dc = GetDC(hwnd_);
  if (!dc) return;
  SetDIBitsToDevice(dc, area.Left, area.Top, static_cast<DWORD>(area.Width()),
                    static_cast<DWORD>(area.Height()), sx, 0, 0, static_cast<UINT>(area.Height()), rows, &bi,
                    DIB_RGB_COLORS);
  ReleaseDC(hwnd_, dc);
}

void Win32Window::BeginMove() {
  // The system's move loop follows the pointer from where it is; it returns once the
  // button is up.
  ::ReleaseCapture();
  SendMessageW(hwnd_, WM_SYSCOMMAND, kMoveByCaption, 0);
}

void Win32Window::ReleaseCapture() {
  if (GetCapture() == hwnd_) ::ReleaseCapture();
}

void Win32Window::OnMouse(UINT msg, WPARAM wParam, LPARAM lParam) {
  os::MouseEvent e;
  switch (msg) {
    case WM_MOUSEMOVE:
      e.What = os::MouseEvent::Move;
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      e.What = os::MouseEvent::Down, e.Btn = os::Button::Left;
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      e.What = os::MouseEvent::Down, e.Btn = os::Button::Right;
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      e.What = os::MouseEvent::Down, e.Btn = os::Button::Middle;
      break;
    case WM_LBUTTONUP:
      e.What = os::MouseEvent::Up, e.Btn = os::Button::Left;
      break;
    case WM_RBUTTONUP:
      e.What = os::MouseEvent::Up, e.Btn = os::Button::Right;
      break;
    case WM_MBUTTONUP:
      e.What = os::MouseEvent::Up, e.Btn = os::Button::Middle;
      break;
    default:
      return;
  }
  // wParam holds the buttons and keys as they are after this message.
  if (wParam & MK_SHIFT) e.Shift |= os::ShiftKey;
  if (wParam & MK_CONTROL) e.Shift |= os::CtrlKey;
  if (GetKeyState(VK_MENU) < 0) e.Shift |= os::AltKey;
  if (wParam & MK_LBUTTON) e.Shift |= os::LeftHeld;
  if (wParam & MK_RBUTTON) e.Shift |= os::RightHeld;
  if (wParam & MK_MBUTTON) e.Shift |= os::MiddleHeld;
  if (msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK)
    e.Shift |= os::DoubleClick;
  POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  e.Client = {UnitAt(p.x, scale_), UnitAt(p.y, scale_)};
  ClientToScreen(hwnd_, &p);
  e.Screen = DeviceToUnits(p);

  // The press's control keeps the pointer until every button is up, also outside the window.
  if (e.What == os::MouseEvent::Down) SetCapture(hwnd_);
  const bool allUp = !(wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON));
  const HWND hwnd = hwnd_;
  CallOut([&] { listener_->OnMouse(e); });  // may run a modal loop, or destroy this window
  if (e.What == os::MouseEvent::Up && allUp && GetCapture() == hwnd) ::ReleaseCapture();
}

void Win32Window::OnPaint() {
  PAINTSTRUCT ps;
  BeginPaint(hwnd_, &ps);
  EndPaint(hwnd_, &ps);  // validated: what the listener presents now stays
  const os::Rect dirty =
      UnitsCovering({ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom}, scale_);
  if (!dirty.Empty()) CallOut([&] { listener_->OnPaint(dirty); });
}

LRESULT Win32Window::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!ready_) return DefWindowProcW(hwnd_, msg, wParam, lParam);
  if (!listener_) {  // the application window
    if (const auto& handler = ApplicationEventHandler();
        handler && msg == WM_SIZE && wParam == SIZE_MINIMIZED)
      CallOut([&] { handler(os::AppEvent::Minimized); });
    if (msg == WM_CLOSE) {
      if (!FormWindows().empty()) PostMessageW(FormWindows().front(), WM_CLOSE, 0, 0);
      return 0;
    }
    return DefWindowProcW(hwnd_, msg, wParam, lParam);
  }
  switch (msg) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // every pixel is presented by us
    case WM_CLOSE:
      CallOut([&] { listener_->OnCloseRequest(); });
      return 0;
    case WM_MOVE:
      CallOut([&] {
        listener_->OnMoved(
            DeviceToUnits({static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}));
      });
      return 0;
    case WM_GETDPISCALEDSIZE:
      if (units_) {
        const os::Rect o = DeviceOuter({0, 0}, *units_, DpiScale(LOWORD(wParam)));
        auto* size = reinterpret_cast<SIZE*>(lParam);
        size->cx = o.Width(), size->cy = o.Height();
        return TRUE;
      }
      return DefWindowProcW(hwnd_, msg, wParam, lParam);
    case WM_DPICHANGED:
      OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      OnMouse(msg, wParam, lParam);
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wParam, lParam);
  }
}

LRESULT CALLBACK Win32Window::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Attach(hwnd, msg, lParam);
  Win32Window* self = Owner<Win32Window>(hwnd);
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (!self->hwnd_) self->hwnd_ = hwnd;  // messages sent while CreateWindowEx runs
  return self->Handle(msg, wParam, lParam);
}

}  // namespace

std::unique_ptr<os::Window> CreateFormWindow(os::WindowListener& listener) {
  return std::make_unique<Win32Window>(&listener, false);
}

os::Platform::AppEventHandler& ApplicationEventHandler() {
  static os::Platform::AppEventHandler handler;
  return handler;
}

os::Window& ApplicationWindow() {
  static Win32Window* app = new Win32Window(nullptr, true);  // lives as long as the process
  return *app;
}

}  // namespace os::win32
