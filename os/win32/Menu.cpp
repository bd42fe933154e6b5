// The popup menu on Win32: a system popup menu run with TrackPopupMenu.
//
// The menu belongs to a hidden top-level window of ours that is made the foreground
// window first and gets a WM_NULL afterwards: without the first the menu does not
// close when the user clicks elsewhere, without the second it may fail to open the
// next time (the usual recipe for menus opened from the notification area).
//
// The system draws the menu at the DPI of the monitor it opens on (per-monitor
// awareness, version 2; version 1 and Wine draw it at the system's DPI).
//
// Supports: text items (UTF-8 captions, '&' marks a mnemonic as the system does it),
// separators ("-"), disabled items, one default item shown in bold, either mouse
// button choosing an item; timers keep firing while the menu is open (the system's
// modal loop dispatches them).
// Does not: submenus, checks, images, owner-drawn items.

#include "os/win32/Win32.h"

namespace os::win32 {
namespace {

HWND MenuOwner() {
  static const HWND hwnd = [] {
    const wchar_t* cls = WindowClass(L"Project1.Menu", &DefWindowProcW, 0, false);
    return CreateWindowExW(WS_EX_TOOLWINDOW, cls, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(),
                           nullptr);
  }();
  return hwnd;
}

}  // namespace

uint32_t RunPopupMenu(std::span<const os::MenuItem> items, POINT screen) {
  HWND owner = MenuOwner();
  HMENU menu = CreatePopupMenu();
  if (!owner || !menu) {
    if (menu) DestroyMenu(menu);
    return 0;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const os::MenuItem& item = items[i];
    const UINT id = static_cast<UINT>(i + 1);  // 0 means "nothing chosen"; the system's ids are small
    if (item.Caption == "-") {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    AppendMenuW(menu, MF_STRING | (item.Enabled ? MF_ENABLED : MF_GRAYED), id, Widen(item.Caption).c_str());
    if (item.Default) {
      MENUITEMINFOW mi{};
      mi.cbSize = sizeof mi;
      mi.fMask = MIIM_STATE;
      mi.fState = MFS_DEFAULT | (item.Enabled ? MFS_ENABLED : MFS_GRAYED);
      SetMenuItemInfoW(menu, id, FALSE, &mi);
    }
  }
  SetForegroundWindow(owner);
  const int chosen = static_cast<int>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
                     screen.x, screen.y, 0, owner, nullptr));
  PostMessageW(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  return chosen > 0 && static_cast<size_t>(chosen) <= items.size() ? items[size_t(chosen - 1)].Id : 0;
}

}  // namespace os::win32
