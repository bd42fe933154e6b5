// The monitors of the Win32 back end: EnumDisplayMonitors, each with its rectangle
// and work area from GetMonitorInfo, the primary one first.
//
// The list is read once and again only after a change: WM_DISPLAYCHANGE (a monitor
// came, went or changed its mode) and WM_SETTINGCHANGE with SPI_SETWORKAREA (the
// taskbar or an application bar moved) go to every top-level window, and a hidden
// one of ours hears them. It posts itself a message, so that the callback runs
// from the loop once the system is done sending, and only if the list changed. A
// reading with no monitor of any size keeps the last good list.
// Each monitor is reported in coordinate units at its own scale (DeviceUnits.h),
// so a change of a monitor's DPI alone (WM_DPICHANGED to our window) is a change
// of the list too.

#include "os/Monitors.h"

#include <vector>

#include "os/win32/DeviceUnits.h"
#include "os/win32/Win32.h"

namespace os::win32 {
namespace {

constexpr UINT kReadAgain = WM_APP + 1;

std::string Narrow(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

os::Rect ToRect(const RECT& r) {
  return {r.left, r.top, r.right, r.bottom};
}

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  auto& monitors = *reinterpret_cast<std::vector<os::Monitor>*>(list);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  const ScaledMonitor scaled{ToRect(info.rcMonitor), MonitorScale(monitor)};
  os::Monitor m{Narrow(info.szDevice), RectToUnits(scaled, scaled.Device),
                RectToUnits(scaled, ToRect(info.rcWork)), scaled.Scale};
  if (info.dwFlags & MONITORINFOF_PRIMARY)
    monitors.insert(monitors.begin(), std::move(m));
  else
    monitors.push_back(std::move(m));
  return TRUE;
}

class MonitorList {
 public:
  static MonitorList& Get() {
    static MonitorList* list = new MonitorList();  // its window lives as long as the process
    return *list;
  }

  const std::vector<os::Monitor>& List() {
    if (stale_) {
      stale_ = false;
      std::vector<os::Monitor> read;
      EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&read));
      os::TakeMonitors(list_, std::move(read));
      if (!read_) reported_ = list_;  // the first list is no change
      read_ = true;
    }
    return list_;
  }

  void SetCallback(std::function<void()> changed) { changed_ = std::move(changed); }

 private:
  MonitorList() {
    // Top-level, not message-only: only top-level windows hear the broadcasts.
    const wchar_t* cls = WindowClass(L"Project1.Monitors", &Proc, 0, false);
    hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, cls, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(),
                            nullptr);
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
      case WM_DISPLAYCHANGE:
        Get().Stale();
        break;
      case WM_DPICHANGED:
        Get().Stale();
        return 0;  // a window of no size: nothing to resize
      case WM_SETTINGCHANGE:
        if (wParam == SPI_SETWORKAREA) Get().Stale();
        break;
      case kReadAgain:
        Get().ReadAgain();
        return 0;
      default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  void Stale() {
    stale_ = true;
    if (posted_ || !hwnd_) return;
    posted_ = PostMessageW(hwnd_, kReadAgain, 0, 0) != FALSE;
  }

  void ReadAgain() {
    posted_ = false;
    if (List() == reported_) return;
    reported_ = list_;
    if (auto changed = changed_) CallOut(changed);  // a copy: the callback may replace itself
  }

  HWND hwnd_ = nullptr;
  bool stale_ = true, posted_ = false, read_ = false;
  std::vector<os::Monitor> list_;
  std::vector<os::Monitor> reported_;  // the list as the callback last heard of it
  std::function<void()> changed_;
};

}  // namespace

std::vector<os::Monitor> Monitors() {
  return MonitorList::Get().List();
}

void OnMonitorsChanged(std::function<void()> changed) {
  MonitorList::Get().SetCallback(std::move(changed));
}

}  // namespace os::win32
