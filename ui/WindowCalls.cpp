/*
 * Turns the system-style window calls and message numbers the components use into the platform
 * layer's types, and back. ShowWindow and SetWindowPos go through ShowModeOf and PlacementOf
 * before reaching os::Window. Tray mouse events map to button messages and back through one shared
 * table, so TrayMouseMessage and TrayMouseOf give back each other's input. The file holds no state
 * beyond that constant table.
 */
#include "ui/WindowCalls.h"

std::optional<os::ShowMode> ShowModeOf(int cmd) {
  using M = os::ShowMode;
  switch (cmd) {
    case SW_HIDE:
      return M::Hide;
    case SW_SHOWNORMAL:
      return M::Normal;
    case SW_SHOWMINIMIZED:
      return M::Minimized;
    case SW_SHOWMAXIMIZED:
      return M::Maximized;
    case SW_SHOWNOACTIVATE:
      return M::NormalNoActivate;
    case SW_SHOW:
      return M::Current;
    case SW_MINIMIZE:
      return M::Minimize;
    case SW_SHOWMINNOACTIVE:
      return M::MinimizedNoActivate;
    case SW_SHOWNA:
      return M::CurrentNoActivate;
    case SW_RESTORE:
      return M::Restore;
    case SW_SHOWDEFAULT:
      return M::Default;
    case SW_FORCEMINIMIZE:
      return M::ForceMinimize;
    default:
      return std::nullopt;
  }
}

// SWP_NOZORDER wins over insertAfter: flags 0x4 with HWND_TOPMOST gives Keep. A value that is none
// of the four special ones is taken as the window to go behind.
os::Placement PlacementOf(intptr_t insertAfter, int x, int y, int cx, int cy, unsigned flags) {
  os::Placement p;
  if (flags & SWP_NOZORDER)
    p.Z = os::ZOrder::Keep;
  else if (insertAfter == HWND_TOP)
    p.Z = os::ZOrder::Top;
  else if (insertAfter == HWND_BOTTOM)
    p.Z = os::ZOrder::Bottom;
  else if (insertAfter == HWND_TOPMOST)
    p.Z = os::ZOrder::Topmost;
  else if (insertAfter == HWND_NOTOPMOST)
    p.Z = os::ZOrder::NotTopmost;
  else
    p.Z = os::ZOrder::Behind, p.Behind = static_cast<uintptr_t>(insertAfter);
  // Bounds is filled even when Move or Resize is off. For example x = 10 and cx = 100 give Left 10
  // and Right 110.
  p.Bounds = os::Rect{x, y, x + cx, y + cy};
  p.Move = !(flags & SWP_NOMOVE);
  p.Resize = !(flags & SWP_NOSIZE);
  p.Activate = !(flags & SWP_NOACTIVATE);
  // Hide is tested first, so a call with both flags hides. With neither flag, Visible keeps its
  // default.
  if (flags & SWP_HIDEWINDOW)
    p.Visible = os::Placement::Visibility::Hide;
  else if (flags & SWP_SHOWWINDOW)
    p.Visible = os::Placement::Visibility::Show;
  return p;
}

namespace {
// Down, up and double click of each button, in the order of os::Button.
constexpr unsigned kButtonMessages[3][3] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
                                            {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
                                            {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK}};
}  // namespace

unsigned TrayMouseMessage(const os::TrayMouse& m) {
  // The row is picked by Btn even for Move, so Btn must index one of the table's three rows.
  const auto& row = kButtonMessages[static_cast<int>(m.Btn)];
  switch (m.What) {
    case os::TrayMouse::Move:
      return WM_MOUSEMOVE;
    case os::TrayMouse::Down:
      return row[0];
    case os::TrayMouse::Up:
      return row[1];
    case os::TrayMouse::DoubleClick:
      return row[2];
  }
  // This is reached only by a What outside the four cases above.
  return WM_MOUSEMOVE;
}

std::optional<os::TrayMouse> TrayMouseOf(unsigned message) {
  if (message == WM_MOUSEMOVE) return os::TrayMouse{};
  constexpr os::TrayMouse::Kind kinds[3] = {os::TrayMouse::Down, os::TrayMouse::Up,
                                            os::TrayMouse::DoubleClick};
  // The search is linear over the table. For example 0x0205 (WM_RBUTTONUP) is found at b = 1, k =
  // 1, which gives Up for button 1.
  for (int b = 0; b < 3; ++b)
    for (int k = 0; k < 3; ++k)
      if (kButtonMessages[b][k] == message) return os::TrayMouse{kinds[k], static_cast<os::Button>(b)};
  return std::nullopt;
}

TMessage AppMessage(os::AppEvent e) {
  switch (e) {
    case os::AppEvent::Minimized:
      return TMessage{WM_SIZE, SIZE_MINIMIZED, 0, 0};
  }
  // Any other event gives WM_NULL.
  return TMessage{WM_NULL, 0, 0, 0};
}

void ShowWindow(os::Window* window, int cmd) {
  if (!window) return;
  if (const auto mode = ShowModeOf(cmd)) window->Show(*mode);
}

void SetWindowPos(os::Window* window, intptr_t insertAfter, int x, int y, int cx, int cy, unsigned flags) {
  if (window) window->Place(PlacementOf(insertAfter, x, y, cx, cy, flags));
}
