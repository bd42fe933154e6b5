// The notification-area icon on Win32: Shell_NotifyIconW with the record in its
// first-version size, one icon (number 1) per TrayIcon, identified to the shell by a
// hidden top-level window of its own that gets the shell's notifications.
//
// Supports: Add, Modify and Delete with the shell's own answers (it refuses to add
// a present icon and to change or delete an absent one), a tip of up to 63
// UTF-16 units, images with an alpha channel at the small icon size of the
// window's monitor (the owner's image made for that size: 16 x 16 at 96 dpi), the
// mouse messages WM_MOUSEMOVE to WM_MBUTTONDBLCLK passed on as TrayMouse, and the
// icon added again when the taskbar is created anew (a restarted shell forgets every
// icon; without it a hidden program would have no way back). An icon is wanted from Add to Delete, whether or not the shell
// took it: a program started before the taskbar adds it when the taskbar comes, as
// the X11 back end docks when a tray appears, and sooner if a later change finds
// the shell there. Add, Modify and Delete answer for the wanted icon.
// Does not: balloon tips, the version 4+ notifications (NIN_*), or icons keyed by GUID.
//
// Re-entrancy: the listener may run a modal popup menu inside OnTrayMouse, whose
// loop dispatches further notifications to us; nothing here is touched after the
// listener returns, so it may even delete the icon.

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "os/win32/Win32.h"

namespace os::win32 {
namespace {

std::optional<os::TrayMouse> MouseOf(UINT msg) {
  using M = os::TrayMouse;
  // Each button's down, up and double-click messages, in that order.
  struct ButtonMessages {
    os::Button Btn;
    UINT Down, Up, DoubleClick;
  };
  static constexpr ButtonMessages kButtons[] = {
      {os::Button::Left, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
      {os::Button::Right, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
      {os::Button::Middle, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK},
  };
  if (msg == WM_MOUSEMOVE) return M{};
  for (const ButtonMessages& b : kButtons) {
    if (msg == b.Down) return M{M::Down, b.Btn};
    if (msg == b.Up) return M{M::Up, b.Btn};
    if (msg == b.DoubleClick) return M{M::DoubleClick, b.Btn};
  }
  return std::nullopt;
}

// The small icon size at the window's dpi, where the system can tell it per dpi
// (Windows 10 1607 on); the system's small icon size otherwise.
int SmallIconSize(HWND hwnd) {
  using MetricsForDpi = int(WINAPI*)(int, UINT);
  using DpiForWindow = UINT(WINAPI*)(HWND);
  // Through void (*)(), which a function pointer may be cast to and from freely.
  static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  static const auto metrics = reinterpret_cast<MetricsForDpi>(
      reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetSystemMetricsForDpi")));
  static const auto dpiOf =
      reinterpret_cast<DpiForWindow>(reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetDpiForWindow")));
  if (metrics && dpiOf)
    if (const UINT dpi = dpiOf(hwnd)) return metrics(SM_CXSMICON, dpi);
  return GetSystemMetrics(SM_CXSMICON);
}

constexpr UINT kCallbackMessage = 0x800;
constexpr UINT kIconId = 1;
constexpr size_t kMaxTip = 63;

UINT TaskbarCreated() {
  static const UINT msg = RegisterWindowMessageW(L"TaskbarCreated");
  return msg;
}

class Win32Tray final : public os::TrayIcon {
 public:
  explicit Win32Tray(os::TrayListener& listener) : listener_(listener) {
    const wchar_t* cls = WindowClass(L"Project1.Tray", &Proc, 0, false);
    TaskbarCreated();  // registered before the window can miss one
    // Top-level, not message-only: TaskbarCreated is broadcast to top-level windows only.
    hwnd_ = CreateWindowFor(this, cls, WS_POPUP, 0, nullptr);
    if (!hwnd_) throw std::runtime_error("cannot create the notification-area window");
    data_.cbSize = NOTIFYICONDATAW_V1_SIZE;
    data_.hWnd = hwnd_;
    data_.uID = kIconId;
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data_.uCallbackMessage = kCallbackMessage;
  }

  ~Win32Tray() override {
    if (wanted_) Shell_NotifyIconW(NIM_DELETE, &data_);
    Detach(hwnd_);
    DestroyWindow(hwnd_);
    if (icon_) DestroyIcon(icon_);
  }

  bool Add(const os::TrayIconData& d) override {
    if (wanted_) return false;
    wanted_ = true;
    HICON previous = Prepare(d);
    Show();
    if (previous) DestroyIcon(previous);  // the shell keeps a copy of its own
    return true;
  }

  bool Modify(const os::TrayIconData& d) override {
    if (!wanted_) return false;
    HICON previous = Prepare(d);
    if (shown_) {
      shown_ = Shell_NotifyIconW(NIM_MODIFY, &data_) != FALSE;  // false: the shell lost it
    } else {
      Show();
    }
    if (previous) DestroyIcon(previous);
    return true;
  }

  bool Delete() override {
    if (!wanted_) return false;
    wanted_ = shown_ = false;
    Shell_NotifyIconW(NIM_DELETE, &data_);  // also where we lost track of it
    return true;
  }

 private:
  // Asks the shell to show the wanted icon; it refuses while there is no taskbar.
  // A shell that refuses the add may have the icon already (after a change it did
  // not answer in time): then it takes the change.
  void Show() {
    shown_ = Shell_NotifyIconW(NIM_ADD, &data_) != FALSE || Shell_NotifyIconW(NIM_MODIFY, &data_) != FALSE;
  }

  // Puts the image and the tip into the record; returns the icon it replaced.
  HICON Prepare(const os::TrayIconData& d) {
    HICON previous = icon_;
    icon_ = nullptr;
    const int side = SmallIconSize(hwnd_);
    if (d.ImageAt && side > 0) {
      const std::vector<uint32_t> px = d.ImageAt(side);
      if (px.size() == static_cast<size_t>(side) * side) icon_ = MakeIcon({px.data(), side, side, side});
    }
    if (!icon_) icon_ = MakeIcon(d.Image);
    data_.hIcon = icon_;
    std::wstring tip = Widen(d.Tip);
    if (tip.size() > kMaxTip) {
      tip.resize(kMaxTip);
      if (IS_HIGH_SURROGATE(tip.back())) tip.pop_back();  // no half of a character
    }
    std::fill(std::begin(data_.szTip), std::end(data_.szTip), L'\0');
    std::copy(tip.begin(), tip.end(), data_.szTip);
    return previous;
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Attach(hwnd, msg, lParam);
    Win32Tray* self = Owner<Win32Tray>(hwnd);
    if (self && msg == kCallbackMessage) {
      if (const auto mouse = MouseOf(LOWORD(lParam))) CallOut([&] { self->listener_.OnTrayMouse(*mouse); });
      return 0;
    }
    if (self && msg == TaskbarCreated() && msg != 0) {
      if (self->wanted_) self->Show();  // a new taskbar knows no icons
      return 0;
    }
    if (msg == WM_QUERYENDSESSION) return TRUE;  // the session may end
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  os::TrayListener& listener_;
  HWND hwnd_ = nullptr;
  NOTIFYICONDATAW data_{};
  HICON icon_ = nullptr;  // the image the shell shows (it has a copy); ours for a re-add
  bool wanted_ = false;   // added and not deleted
  bool shown_ = false;    // the shell took it and has not lost it as far as we know
};

}  // namespace

std::unique_ptr<os::TrayIcon> CreateTray(os::TrayListener& listener) {
  return std::make_unique<Win32Tray>(listener);
}

}  // namespace os::win32
