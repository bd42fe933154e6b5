// The system calls and message numbers the components are written against, and
// their translation to the platform layer's own terms. This is the one place
// that knows both: the components speak ShowWindow, SetWindowPos and window
// messages; os/ speaks ShowMode, Placement, TrayMouse and AppEvent.
#pragma once

#include <cstdint>
#include <optional>

#include "os/Os.h"
#include "ui/Controls.h"

// ShowWindow commands.
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
              SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8,
              SW_RESTORE = 9, SW_SHOWDEFAULT = 10, SW_FORCEMINIMIZE = 11;

// SetWindowPos insert-after values and flags.
constexpr intptr_t HWND_TOP = 0, HWND_BOTTOM = 1, HWND_TOPMOST = -1, HWND_NOTOPMOST = -2;
constexpr unsigned SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOACTIVATE = 0x10,
                   SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80;

// Mouse messages, as the notification area reports them over an icon.
constexpr unsigned WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                   WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                   WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
                   WM_MBUTTONDBLCLK = 0x0209;
constexpr uintptr_t SIZE_MINIMIZED = 1;  // WParam of WM_SIZE

// Nothing for a command the system does not know.
std::optional<os::ShowMode> ShowModeOf(int cmd);
os::Placement PlacementOf(intptr_t insertAfter, int x, int y, int cx, int cy, unsigned flags);
unsigned TrayMouseMessage(const os::TrayMouse& m);
// Nothing for a number that is no mouse message.
std::optional<os::TrayMouse> TrayMouseOf(unsigned message);
TMessage AppMessage(os::AppEvent e);

// Shows or hides a system window directly, as the system's own call does: the
// form's Visible is not touched. A null window, or an unknown command, is ignored.
void ShowWindow(os::Window* window, int cmd);
// Moves a window in the z-order, as the system's call does (flags SWP_*).
void SetWindowPos(os::Window* window, intptr_t insertAfter, int x, int y, int cx, int cy, unsigned flags);
