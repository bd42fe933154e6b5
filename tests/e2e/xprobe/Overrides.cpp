// Override-redirect windows: the menus and pop-ups that bypass the window manager.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "Probe.h"
#include "Watcher.h"

namespace xprobe {
namespace {

// A viewable override-redirect window at least `minHeight` high that is not in
// `before` and that `counts` accepts; 0 when there is none.
template <class Counts>
::Window NewOverride(const std::vector<::Window>& before, int minHeight, Counts counts) {
  for (::Window c : ViewableOverrides()) {
    if (std::find(before.begin(), before.end(), c) != before.end() || !counts(c)) continue;
    auto g = AbsGeometry(c);
    if (g && g->H >= minHeight) return c;
  }
  return 0;
}

}  // namespace

std::vector<::Window> ViewableOverrides() {
  std::vector<::Window> out;
  for (::Window c : Children(gRoot)) {
    XWindowAttributes a;
    if (XGetWindowAttributes(gDpy, c, &a) && a.override_redirect && a.map_state == IsViewable)
      out.push_back(c);
  }
  return out;
}

int CmdOverrides() {
  for (::Window c : ViewableOverrides()) std::printf("%lu\n", c);
  return 0;
}

// `before` lists the windows to ignore; without it, those viewable now. Passing the
// list taken before the action that opens the window avoids missing a quick one.
int CmdWaitOverride(int timeout, int minHeight, const std::optional<std::vector<::Window>>& ignore) {
  Watcher w(false);
  const auto before = ignore ? *ignore : ViewableOverrides();
  ::Window found = 0;
  bool ok = w.WaitUntil(
      [&] { return (found = NewOverride(before, minHeight, [](::Window) { return true; })) != 0; }, timeout);
  if (!ok) {
    std::fprintf(stderr, "xprobe: no new override-redirect window within %d ms\n", timeout);
    return 1;
  }
  auto g = AbsGeometry(found).value_or(Geo{});
  std::printf("%lu %d %d %d %d\n", found, g.X, g.Y, g.W, g.H);
  return 0;
}

// Runs CMD (a click) and times from the first button press the server takes to
// the map of a new override-redirect window at least MIN_H high, both as they
// reach us. Prints 'ID MS'.
int CmdTimeOverride(int timeout, int minHeight, char** argv) {
  Extension input = InitInput();
  if (!input.Ok) Fail("no XInput 2.1 extension");
  SelectRawPresses(input);
  Watcher w(false);
  const auto before = ViewableOverrides();
  std::optional<Clock::time_point> pressed;
  std::unordered_map<::Window, Clock::time_point> mapped;
  w.OnEvent([&](const XEvent& e) {
    if (IsRawPress(input, e) && !pressed) pressed = Clock::now();
    if (e.type == MapNotify && e.xmap.event == gRoot && e.xmap.override_redirect)
      mapped.emplace(e.xmap.window, Clock::now());
  });
  const pid_t pid = Spawn(argv);
  ::Window found = 0;
  bool ok = w.WaitUntil(
      [&] {
        return pressed &&
               (found = NewOverride(before, minHeight, [&](::Window c) { return mapped.count(c) > 0; }));
      },
      timeout);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!ok) {
    std::fprintf(stderr, "xprobe: %s within %d ms\n",
                 pressed ? "no new override-redirect window" : "no button press", timeout);
    return 1;
  }
  const double ms = std::chrono::duration<double, std::milli>(mapped[found] - *pressed).count();
  std::printf("%lu %.1f\n", found, ms);
  return 0;
}

}  // namespace xprobe
