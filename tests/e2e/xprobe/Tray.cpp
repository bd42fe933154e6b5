// The XEmbed system tray and the icons docked in it.
#include <cstdio>

#include "Probe.h"
#include "Watcher.h"

namespace xprobe {
namespace {

::Window TrayManager() {
  std::string sel = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(gDpy));
  return XGetSelectionOwner(gDpy, A(sel.c_str()));
}

void CollectEmbedded(::Window w, std::vector<::Window>& out) {
  for (::Window c : Children(w)) {
    if (HasProperty(c, A("_XEMBED_INFO"))) {
      if (Viewable(c) && Parent(c) != gRoot) out.push_back(c);
      continue;
    }
    CollectEmbedded(c, out);
  }
}

// Icons are embedded in the tray's own windows, not under the selection owner
// (often an invisible window), so the whole tree is searched.
std::vector<::Window> TrayIcons() {
  std::vector<::Window> out;
  if (TrayManager() == None) return out;
  for (::Window top : Children(gRoot)) CollectEmbedded(top, out);
  return out;
}

void PrintIcons(const std::vector<::Window>& icons) {
  for (::Window w : icons)
    if (auto g = AbsGeometry(w)) std::printf("%lu %d %d %d %d\n", w, g->X, g->Y, g->W, g->H);
}

}  // namespace

int CmdTrayIcons() {
  if (TrayManager() == None) {
    std::fprintf(stderr, "xprobe: no tray manager\n");
    return 1;
  }
  PrintIcons(TrayIcons());
  return 0;
}

int CmdWaitTray(int timeout) {
  Watcher w(false);
  if (w.WaitUntil([] { return TrayManager() != None; }, timeout)) return 0;
  std::fprintf(stderr, "xprobe: no tray manager within %d ms\n", timeout);
  return 1;
}

int CmdWaitTrayIcons(int count, int timeout) {
  Watcher w(false);
  std::vector<::Window> icons;
  bool ok = w.WaitUntil(
      [&] {
        icons = TrayIcons();
        return static_cast<int>(icons.size()) == count;
      },
      timeout);
  PrintIcons(icons);
  if (!ok)
    std::fprintf(stderr, "xprobe: %zu tray icons, not %d, after %d ms\n", icons.size(), count, timeout);
  return ok ? 0 : 1;
}

}  // namespace xprobe
