// The X11 platform: the event loop, timers, the keyboard and pointer state, the
// autostart folder and the program's own path.
// Supports: one GUI thread; a loop that blocks in poll() on the X connection and a
// self-pipe with the nearest timer's timeout (CLOCK_MONOTONIC); timers that keep
// firing inside modal loops (WaitAndDispatchOnce) and may be destroyed from their
// own tick; further descriptors (the session bus) in the same poll; work posted
// for a later turn. Does not: deliver timer ticks that were missed (a late timer fires
// once and is rescheduled from now, like WM_TIMER), use threads.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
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

  int WatchFd(int fd, short events, std::function<void(short)> ready) {
    int id = ++lastFdId_;
    fds_.push_back({id, fd, events, std::make_shared<std::function<void(short)>>(std::move(ready))});
    return id;
  }

  void SetFdEvents(int id, short events) {
    for (auto& f : fds_)
      if (f.id == id) f.events = events;
  }

  void UnwatchFd(int id) {
    std::erase_if(fds_, [id](const FdWatch& f) { return f.id == id; });
  }

  void Post(std::function<void()> fn) {
    posted_.push_back(std::move(fn));
    Wake();
  }

  void Run(const std::function<void()>& idle) {
    Display& d = Display::Get();
    while (!quit_) {
      DispatchX(d);
      FireTimers();
      RunPosted();
      if (quit_) break;
      if (idle) idle();
      if (quit_) break;
      Wait(d, -1);
    }
    quit_ = false;  // a later Run runs again
  }

  bool WaitAndDispatchOnce(int timeoutMs) {
    Display& d = Display::Get();
    bool did = DispatchX(d);
    did |= FireTimers();
    did |= RunPosted();
    if (did) {
      XFlush(d.Dpy());
      return true;
    }
    did = Wait(d, timeoutMs);
    did |= DispatchX(d);
    did |= FireTimers();
    did |= RunPosted();
    XFlush(d.Dpy());
    return did;
  }

 private:
  Loop() {
    if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
  }

  // The events pending now, not the ones that arrive meanwhile: a stream of motion
  // must not starve the timers. A handler may take queued events itself (a burst of
  // motion read as one), so each step checks the queue again: XNextEvent on an
  // empty queue would block the timers until the next event.
  bool DispatchX(Display& d) {
    ::Display* dpy = d.Dpy();
    const int n = XPending(dpy);
    int done = 0;
    while (done < n && XEventsQueued(dpy, QueuedAlready) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      d.Dispatch(e);
      ++done;
    }
    return done > 0;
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

  bool RunPosted() {
    if (posted_.empty()) return false;
    // Only what is there now: a task that posts again runs on the next turn.
    std::deque<std::function<void()>> now;
    now.swap(posted_);
    for (auto& fn : now) fn();
    return true;
  }

  // Polls the other descriptors for `timeoutMs` and runs the handlers of the ready ones.
  bool ServeFds(int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<int> ids;
    for (auto& f : fds_)
      if (f.events) fds.push_back({f.fd, f.events, 0}), ids.push_back(f.id);
    if (fds.empty() || poll(fds.data(), fds.size(), timeoutMs) <= 0) return false;
    return Ready(fds.data(), ids);
  }

  bool Ready(const pollfd* fds, const std::vector<int>& ids) {
    bool did = false;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (!fds[i].revents) continue;
      // Looked up again: an earlier handler may have dropped this one.
      auto it = std::find_if(fds_.begin(), fds_.end(), [&](const FdWatch& f) { return f.id == ids[i]; });
      if (it == fds_.end()) continue;
      auto handler = it->handler;
      (*handler)(fds[i].revents);
      did = true;
    }
    return did;
  }

  // Blocks until the X connection, the pipe or another descriptor is readable, the
  // nearest timer is due or `limitMs` (-1: none) has passed. Returns whether a
  // handler of another descriptor ran.
  bool Wait(Display& d, int limitMs) {
    ::Display* dpy = d.Dpy();
    if (XPending(dpy) > 0 || !posted_.empty()) return ServeFds(0);  // XPending flushes our requests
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
    std::vector<pollfd> fds = {{ConnectionNumber(dpy), POLLIN, 0}, {pipe_[0], POLLIN, 0}};
    if (pipe_[0] < 0) fds.pop_back();
    const size_t own = fds.size();
    std::vector<int> ids;
    for (auto& f : fds_)
      if (f.events) fds.push_back({f.fd, f.events, 0}), ids.push_back(f.id);
    int r = poll(fds.data(), fds.size(), timeout);
    if (r <= 0) return false;
    if (own > 1 && (fds[1].revents & POLLIN)) {
      char buf[64];
      while (read(pipe_[0], buf, sizeof buf) > 0) {
      }
    }
    return Ready(fds.data() + own, ids);
  }

  struct FdWatch {
    int id;
    int fd;
    short events;
    std::shared_ptr<std::function<void(short)>> handler;  // alive while it runs
  };

  std::vector<std::shared_ptr<TimerState>> timers_;
  std::vector<FdWatch> fds_;
  int lastFdId_ = 0;
  std::deque<std::function<void()>> posted_;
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
  std::unique_ptr<os::Window> NewWindow(os::WindowListener& listener) override {
    return CreateTopLevel(listener);
  }
  std::unique_ptr<os::TrayIcon> CreateTrayIcon(os::TrayListener& listener) override {
    return CreateTray(listener);
  }
  int PopupMenu(std::span<const os::MenuItem> items, os::Point screen) override {
    if (int choice = -1; HostMenuChoice(items, choice)) return choice;
    return RunPopupMenu(items, screen);
  }
  std::unique_ptr<os::Timer> CreateTimer(unsigned intervalMs, std::function<void()> tick) override {
    return std::make_unique<X11Timer>(Loop::Get().AddTimer(intervalMs, std::move(tick)));
  }
  std::unique_ptr<os::StoredImage> StoreImage(int width, int height) override {
    return StoreOnServer(width, height);
  }
  os::Text& TextEngine() override { return os::freetype::Engine(); }

  void ReleasePages(std::span<const uint8_t> bytes) override {
    // Only whole pages inside the range. Paging out never loses content: pages of
    // the executable are read again from its file, anonymous ones go to swap or stay.
#ifndef MADV_PAGEOUT
    constexpr int MADV_PAGEOUT = 21;
#endif
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(bytes.data()) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(bytes.data()) + bytes.size()) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_PAGEOUT);
  }

  unsigned KeyShiftState() override {
    unsigned mask = 0;
    if (!QueryPointer(nullptr, &mask)) return 0;
    unsigned r = 0;
    if (mask & ShiftMask) r |= os::ShiftKey;
    if (mask & ControlMask) r |= os::CtrlKey;
    if (mask & Mod1Mask) r |= os::AltKey;
    return r;
  }

  bool CursorPos(os::Point& p) override { return HostPointer(p) || QueryPointer(&p, nullptr); }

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

int WatchFd(int fd, short events, std::function<void(short)> ready) {
  return Loop::Get().WatchFd(fd, events, std::move(ready));
}

void SetFdEvents(int handle, short events) {
  Loop::Get().SetFdEvents(handle, events);
}

void UnwatchFd(int handle) {
  Loop::Get().UnwatchFd(handle);
}

void Post(std::function<void()> fn) {
  Loop::Get().Post(std::move(fn));
}

}  // namespace os::x11

namespace os {

Platform& CurrentPlatform() {
  static x11::X11Platform* platform = new x11::X11Platform();  // outlives every window and timer
  return *platform;
}

}  // namespace os
