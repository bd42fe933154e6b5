// The X11 platform: the event loop, timers, the keyboard and pointer state, the
// autostart folder and the program's own path.
// Supports: one GUI thread; a loop that blocks in poll() on the X connection and a
// self-pipe with the nearest timer's timeout (CLOCK_MONOTONIC); timers that keep
// firing inside modal loops (WaitAndDispatchOnce) and may be destroyed from their
// own tick. Does not: deliver timer ticks that were missed (a late timer fires
// once and is rescheduled from now, like WM_TIMER), use threads.
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/Os.h"
#include "os/freetype/FreeTypeText.h"
#include "os/x11/Display.h"
#include "os/x11/EventLoop.h"
#include "os/x11/Services.h"
#include "os/x11/Window.h"
#include "os/xdg/AutostartFolder.h"

namespace os::x11 {

namespace {

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct TimerState {
  unsigned interval = 0;
  int64_t due = 0;
  std::function<void()> tick;
  bool alive = true;
  bool running = false;  // not re-entered from a modal loop inside its own tick
};

class Loop {
 public:
  static Loop& Get() {
    static Loop* loop = new Loop();  // never destroyed: timers may be freed at any exit stage
    return *loop;
  }

  std::shared_ptr<TimerState> AddTimer(unsigned intervalMs, std::function<void()> tick) {
    auto s = std::make_shared<TimerState>();
    s->interval = std::max(intervalMs, 10u);  // USER_TIMER_MINIMUM: a 0 interval must not spin
    s->due = NowMs() + s->interval;
    s->tick = std::move(tick);
    timers_.push_back(s);
    return s;
  }

  void RemoveTimer(const std::shared_ptr<TimerState>& s) {
    // The state, and with it a tick that may be running, lives on in FireTimers' snapshot.
    s->alive = false;
    std::erase(timers_, s);
  }

  void Wake() {
    if (pipe_[1] < 0) return;
    char c = 0;
    ssize_t r = write(pipe_[1], &c, 1);  // a full pipe already wakes the loop
    (void)r;
  }

  void Quit() {
    quit_ = true;
    Wake();
  }

  void Run(const std::function<void()>& idle) {
    Display& d = Display::Get();
    while (!quit_) {
      DispatchX(d);
      FireTimers();
      if (quit_) break;
      if (idle) idle();
      if (quit_) break;
      Wait(d, -1);
    }
    quit_ = false;  // a later Run runs again
  }

  bool ProcessPending() {
    Display& d = Display::Get();
    bool did = DispatchX(d);
    did |= FireTimers();
    XFlush(d.Dpy());
    return did;
  }

  bool WaitAndDispatchOnce(int timeoutMs) {
    Display& d = Display::Get();
    bool did = DispatchX(d);
    did |= FireTimers();
    if (did) {
      XFlush(d.Dpy());
      return true;
    }
    Wait(d, timeoutMs);
    did = DispatchX(d);
    did |= FireTimers();
    XFlush(d.Dpy());
    return did;
  }

 private:
  Loop() {
    if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
  }

  // The events pending now, not the ones that arrive meanwhile: a stream of motion
  // must not starve the timers.
  bool DispatchX(Display& d) {
    ::Display* dpy = d.Dpy();
    int n = XPending(dpy);
    for (int i = 0; i < n; ++i) {
      XEvent e;
      XNextEvent(dpy, &e);
      d.Dispatch(e);
    }
    return n > 0;
  }

  bool FireTimers() {
    if (timers_.empty()) return false;
    int64_t now = NowMs();
    bool did = false;
    auto snapshot = timers_;
    for (auto& s : snapshot) {
      if (!s->alive || s->running || s->due > now) continue;
      s->due += s->interval;
      if (s->due <= now) s->due = now + s->interval;
      s->running = true;
      struct Reset {
        TimerState* s;
        ~Reset() { s->running = false; }
      } reset{s.get()};
      s->tick();
      did = true;
    }
    return did;
  }

  // Blocks until the X connection or the pipe is readable, the nearest timer is due
  // or `limitMs` (-1: none) has passed.
  void Wait(Display& d, int limitMs) {
    ::Display* dpy = d.Dpy();
    if (XPending(dpy) > 0) return;  // flushes our requests; events may already be queued
    int timeout = limitMs;
    if (!timers_.empty()) {
      int64_t now = NowMs(), next = INT64_MAX;
      for (auto& s : timers_)
        if (!s->running) next = std::min(next, s->due);
      if (next != INT64_MAX) {
        int64_t t = std::clamp<int64_t>(next - now, 0, INT_MAX);
        if (timeout < 0 || t < timeout) timeout = int(t);
      }
    }
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {pipe_[0], POLLIN, 0}};
    int r = poll(fds, pipe_[0] >= 0 ? 2 : 1, timeout);
    if (r > 0 && (fds[1].revents & POLLIN)) {
      char buf[64];
      while (read(pipe_[0], buf, sizeof buf) > 0) {
      }
    }
  }

  std::vector<std::shared_ptr<TimerState>> timers_;
  int pipe_[2] = {-1, -1};
  bool quit_ = false;
};

class X11Timer final : public os::Timer {
 public:
  explicit X11Timer(std::shared_ptr<TimerState> s) : s_(std::move(s)) {}
  ~X11Timer() override { Loop::Get().RemoveTimer(s_); }

 private:
  std::shared_ptr<TimerState> s_;
};

class X11Platform final : public os::Platform {
 public:
  std::unique_ptr<os::Window> CreateWindow(os::WindowListener& listener) override {
    return CreateTopLevel(listener);
  }
  std::unique_ptr<os::TrayIcon> CreateTrayIcon(os::TrayListener& listener) override {
    return CreateTray(listener);
  }
  int PopupMenu(std::span<const os::MenuItem> items, os::Point screen) override {
    return RunPopupMenu(items, screen);
  }
  std::unique_ptr<os::Timer> CreateTimer(unsigned intervalMs, std::function<void()> tick) override {
    return std::make_unique<X11Timer>(Loop::Get().AddTimer(intervalMs, std::move(tick)));
  }
  os::Text& TextEngine() override { return os::freetype::Engine(); }

  unsigned KeyShiftState() override {
    unsigned mask = 0;
    if (!QueryPointer(nullptr, &mask)) return 0;
    unsigned r = 0;
    if (mask & ShiftMask) r |= os::ShiftKey;
    if (mask & ControlMask) r |= os::CtrlKey;
    if (mask & Mod1Mask) r |= os::AltKey;
    return r;
  }

  bool CursorPos(os::Point& p) override { return QueryPointer(&p, nullptr); }

  os::LoginItems& Autostart() override { return autostart_; }

  std::string ProgramPath() override {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || size_t(n) >= path.size()) throw std::runtime_error("can't find the program's own file");
    path.resize(size_t(n));
    return path;
  }

  void Run(const std::function<void()>& idle) override { Loop::Get().Run(idle); }
  void Quit() override { Loop::Get().Quit(); }
  void ProcessPending() override { Loop::Get().ProcessPending(); }

 private:
  os::xdg::AutostartFolder autostart_;

  static bool QueryPointer(os::Point* p, unsigned* mask) {
    try {
      Display& d = Display::Get();
      ::Window root = 0, child = 0;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned m = 0;
      if (!XQueryPointer(d.Dpy(), d.Root(), &root, &child, &rx, &ry, &wx, &wy, &m)) return false;
      if (p) *p = {rx, ry};
      if (mask) *mask = m;
      return true;
    } catch (const std::runtime_error&) {
      return false;  // no display: no pointer, no keys held
    }
  }
};

}  // namespace

bool WaitAndDispatchOnce(int timeoutMs) {
  return Loop::Get().WaitAndDispatchOnce(timeoutMs);
}

void Wake() {
  Loop::Get().Wake();
}

}  // namespace os::x11

namespace os {

Platform& CurrentPlatform() {
  static x11::X11Platform* platform = new x11::X11Platform();  // outlives every window and timer
  return *platform;
}

}  // namespace os
