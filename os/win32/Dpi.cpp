// The DPI of windows and monitors on Win32, and the screen's points between
// device pixels and coordinate units (DeviceUnits.h has the arithmetic).
//
// The program is per-monitor DPI aware (its manifest says so): the system stretches
// nothing, gives each window the DPI of the monitor it is on, and places windows and
// reports the pointer in device pixels.
// Supports: GetDpiForWindow (Windows 10 1607 on) and shcore's GetDpiForMonitor
// (8.1 on), both looked up when first needed; without them every window and
// monitor has the system's DPI (LOGPIXELSX of the screen), which is also what
// Wine 8 gives for each of them.
// Does not: load shcore from anywhere but the system's own folder.

#include <vector>

#include "os/win32/DeviceUnits.h"
#include "os/win32/Win32.h"

namespace os::win32 {
namespace {

constexpr UINT kBaseDpi = 96;
constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI: what the user chose for the monitor

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

template <class F>
F Function(HMODULE module, const char* name) {
  // The usual cast of a looked-up function to its type; -Wcast-function-type knows no better.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
  return module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
#pragma GCC diagnostic pop
}

os::Rect ToRect(const RECT& r) {
  return {r.left, r.top, r.right, r.bottom};
}

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info))
    reinterpret_cast<std::vector<ScaledMonitor>*>(list)->push_back(
        {ToRect(info.rcMonitor), MonitorScale(monitor)});
  return TRUE;
}

// The monitor a device point is on, or nearest to.
ScaledMonitor MonitorAtDevice(POINT p) {
  const HMONITOR monitor = MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return {{}, DpiScale(SystemDpi())};
  return {ToRect(info.rcMonitor), MonitorScale(monitor)};
}

}  // namespace

UINT SystemDpi() {
  static const UINT dpi = [] {
    HDC screen = GetDC(nullptr);
    const int d = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return d > 0 ? static_cast<UINT>(d) : kBaseDpi;
  }();
  return dpi;
}

double DpiScale(UINT dpi) {
  return dpi > 0 ? double(dpi) / kBaseDpi : 1;
}

UINT WindowDpi(HWND hwnd) {
  static const auto get = Function<GetDpiForWindowFn>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
  if (get) {
    if (const UINT dpi = get(hwnd)) return dpi;
  }
  return MonitorDpi(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

UINT MonitorDpi(HMONITOR monitor) {
  static const auto get = Function<GetDpiForMonitorFn>(
      LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), "GetDpiForMonitor");
  UINT x = 0, y = 0;
  if (get && monitor && SUCCEEDED(get(monitor, kEffectiveDpi, &x, &y)) && x > 0) return x;
  return SystemDpi();
}

double MonitorScale(HMONITOR monitor) {
  return DpiScale(MonitorDpi(monitor));
}

os::Point DeviceToUnits(POINT device) {
  return PointToUnits(MonitorAtDevice(device), {device.x, device.y});
}

POINT UnitsToDevice(os::Point units) {
  std::vector<ScaledMonitor> monitors;
  EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&monitors));
  const int i = MonitorAtUnits(monitors, units);
  const ScaledMonitor m = i >= 0 ? monitors[size_t(i)] : ScaledMonitor{{}, DpiScale(SystemDpi())};
  const os::Point d = PointToDevice(m, units);
  return {d.X, d.Y};
}

}  // namespace os::win32
