// What the files of the Win32 back end share: the services that live in files of
// their own, and the small helpers they all need (UTF-16 text, window classes,
// icons made from our pixels). Only this back end includes <windows.h>.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>, which it needs; lean-and-mean leaves it out.
#include <shellapi.h>

#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/Os.h"

namespace os::win32 {

// UTF-8 to UTF-16; malformed input becomes U+FFFD, as MultiByteToWideChar does it.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// The system's words for an error code (GetLastError's, a registry call's), on one line.
std::string SystemReason(DWORD err);

HINSTANCE Instance();

// Registers a window class once and returns its name. `bigIcon` gives the class
// the program's icon, so the windows and the taskbar show it.
const wchar_t* WindowClass(const wchar_t* name, WNDPROC proc, UINT style, bool bigIcon);

// Creates a window whose procedure finds `self` in GWLP_USERDATA from WM_NCCREATE on.
HWND CreateWindowFor(void* self, const wchar_t* cls, DWORD style, DWORD exStyle, HWND owner,
                     const wchar_t* title = L"");

// The object a window was created for, or null before WM_NCCREATE and after Detach.
template <class T>
T* Owner(HWND hwnd) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Stores `self` on WM_NCCREATE; call first in every procedure of CreateWindowFor's windows.
void Attach(HWND hwnd, UINT msg, LPARAM lParam);

// Stops a window's messages from reaching its object, before DestroyWindow.
void Detach(HWND hwnd);

// An icon from 0xAARRGGBB pixels: alpha 0 is transparent. Null on failure.
HICON MakeIcon(os::PixelView argb);

// The program's icon (the resource "MAINICON") at the system's large or small size;
// null if the program carries none. Shared, never destroyed.
HICON MainIcon(bool small);

// Dpi.cpp: the DPI of windows and monitors (96 is a scale of 1), and points on the
// screen between device pixels and coordinate units.
UINT SystemDpi();
double DpiScale(UINT dpi);
UINT WindowDpi(HWND hwnd);
UINT MonitorDpi(HMONITOR monitor);
double MonitorScale(HMONITOR monitor);
os::Point DeviceToUnits(POINT device);
POINT UnitsToDevice(os::Point units);

// Services of their own files.
std::unique_ptr<os::Window> CreateFormWindow(os::WindowListener& listener);
os::Window& ApplicationWindow();
// Where the application's events go first (set by the class library).
os::Platform::AppEventHandler& ApplicationEventHandler();
std::unique_ptr<os::TrayIcon> CreateTray(os::TrayListener& listener);
// At `screen` in device pixels.
uint32_t RunPopupMenu(std::span<const os::MenuItem> items, POINT screen);
os::Text& TextEngine();
std::span<const uint8_t> FindNamedResource(std::string_view name);

// Instance.cpp: the one running instance of a key in the session.
bool ClaimInstance(std::string_view key, std::function<void()> onAnotherStart);

// Autostart.cpp: the current user's Run key, and the program's own path (UTF-8).
os::LoginItems& RunKeyItems();
std::string ModulePath();
// State.cpp: the program's state between runs, files in %LOCALAPPDATA%\Project1.
os::StateStore& StateFolder();
unsigned KeyShiftState();
bool CursorPos(os::Point& p);

// Monitors.cpp: the monitors, read again after the system told of a change.
std::vector<os::Monitor> Monitors();
void OnMonitorsChanged(std::function<void()> changed);

// The event loop and its timers.
// An exception must not cross the system's frames of a window procedure: it is kept,
// the event loop ends, and Run throws it, as on the other back ends.
void KeepException(std::exception_ptr e);
template <class F>
void CallOut(F&& f) {
  try {
    f();
  } catch (...) {
    KeepException(std::current_exception());
  }
}
void RunLoop(const std::function<void()>& idle);
void QuitLoop();
std::unique_ptr<os::Timer> CreateLoopTimer(unsigned intervalMs, std::function<void()> tick);

}  // namespace os::win32
