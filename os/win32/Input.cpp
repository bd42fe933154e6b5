// The keyboard and the pointer on Win32, as this thread's input state sees them.
//
// Supports: Shift, Ctrl and Alt (either side), the cursor's screen position (in units).
// Does not: report mouse buttons here (mouse messages carry them).

#include "os/win32/Win32.h"

namespace os::win32 {

unsigned KeyShiftState() {
  unsigned r = 0;
  if (GetKeyState(VK_SHIFT) < 0) r |= os::ShiftKey;
  if (GetKeyState(VK_CONTROL) < 0) r |= os::CtrlKey;
  if (GetKeyState(VK_MENU) < 0) r |= os::AltKey;
  return r;
}

bool CursorPos(os::Point& p) {
  POINT pt{};
  if (!GetCursorPos(&pt)) return false;
  p = DeviceToUnits(pt);
  return true;
}

}  // namespace os::win32
