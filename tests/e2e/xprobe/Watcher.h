// Waiting on the window tree.
#pragma once

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Probe.h"

namespace xprobe {

// Watches the whole window tree: structure and property changes of every window
// (and, when asked, drawing into them), so that a condition on the tree can be
// re-checked whenever something happened rather than on a timer.
class Watcher {
 public:
  explicit Watcher(bool damage) {
    if (damage) damage_ = InitDamage();
    Cover(gRoot);
    XSync(gDpy, False);
  }

  // Keeps `extra` in the event mask of one of our own windows.
  void AddMask(::Window w, long extra) {
    extraMask_[w] |= extra;
    known_.insert(w);
    XSelectInput(gDpy, w, kMask | extraMask_[w]);
  }

  void OnEvent(std::function<void(const XEvent&)> f) { onEvent_ = std::move(f); }

  // Also wakes up when `fd` becomes readable (a child's pidfd).
  void WatchFd(int fd) { extraFd_ = fd; }

  bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      while (XPending(gDpy) > 0) {
        XEvent e;
        XNextEvent(gDpy, &e);
        Handle(e);
      }
      if (done()) return true;
      if (XQLength(gDpy) > 0) continue;  // done() read events off the wire
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fds[2] = {{ConnectionNumber(gDpy), POLLIN, 0}, {extraFd_, POLLIN, 0}};
      int r = poll(fds, extraFd_ >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (r < 0 && errno != EINTR) Fail(std::string("poll: ") + std::strerror(errno));
      if (extraFd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
        if (done()) return true;
        extraFd_ = -1;  // stays readable: stop watching it
      }
    }
  }

  Clock::time_point LastMap() const { return lastMap_; }

  const std::unordered_set<::Window>& Known() const { return known_; }

  const std::string& Name(::Window w) {
    auto it = names_.find(w);
    if (it == names_.end()) it = names_.emplace(w, WindowName(w)).first;
    return it->second;
  }

 private:
  static constexpr long kMask = StructureNotifyMask | SubstructureNotifyMask | PropertyChangeMask;

  // Selects before listing the children, so a child made in between is reported.
  void Cover(::Window w) {
    if (!known_.insert(w).second) return;
    long mask = kMask;
    if (auto it = extraMask_.find(w); it != extraMask_.end()) mask |= it->second;
    XSelectInput(gDpy, w, mask);
    CreateDamage(damage_, w);
    for (::Window c : Children(w)) Cover(c);
  }

  void Handle(const XEvent& e) {
    switch (e.type) {
      case CreateNotify:
        Cover(e.xcreatewindow.window);
        break;
      case ReparentNotify:
        Cover(e.xreparent.window);
        break;
      case DestroyNotify:
        known_.erase(e.xdestroywindow.window);
        names_.erase(e.xdestroywindow.window);
        break;
      case MapNotify:
        lastMap_ = Clock::now();
        break;
      case PropertyNotify:
        if (e.xproperty.atom == XA_WM_NAME || e.xproperty.atom == A("_NET_WM_NAME"))
          names_.erase(e.xproperty.window);
        break;
      default:
        break;
    }
    if (onEvent_) onEvent_(e);
  }

  Extension damage_;
  std::unordered_set<::Window> known_;
  std::unordered_map<::Window, long> extraMask_;
  std::unordered_map<::Window, std::string> names_;
  std::function<void(const XEvent&)> onEvent_;
  Clock::time_point lastMap_ = Clock::now();
  int extraFd_ = -1;
};

// A viewable window named `name`, not in `ignore`, and with pid given, of that
// process (_NET_WM_PID).
inline ::Window FindViewableNamed(Watcher& w, const std::string& name,
                                  const std::unordered_set<::Window>* ignore = nullptr, pid_t pid = 0) {
  for (::Window win : w.Known())
    if (win != gRoot && (!ignore || !ignore->count(win)) && w.Name(win) == name && Viewable(win) &&
        (pid == 0 || GetLongs(win, A("_NET_WM_PID"), XA_CARDINAL) ==
                         std::vector<unsigned long>{static_cast<unsigned long>(pid)}))
      return win;
  return 0;
}

}  // namespace xprobe
