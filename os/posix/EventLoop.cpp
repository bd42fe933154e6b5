#include "os/posix/EventLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace os::posix {

namespace {

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// What the signal handler shares with the loop: the signal not yet taken, and the
// self-pipe's end to wake the loop with.
volatile std::sig_atomic_t pendingSignal = 0;
int signalWakeFd = -1;

extern "C" void OnEndSignal(int signo) {
  const int saved = errno;
  if (pendingSignal) {
    // The loop has not taken the first one: it may hang. End as the signal would.
    signal(signo, SIG_DFL);
    raise(signo);  // delivered once the handler returns
  } else {
    pendingSignal = signo;
    char c = 0;
    ssize_t r = write(signalWakeFd, &c, 1);
    (void)r;
  }
  errno = saved;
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
    s->interval = std::max(intervalMs, 10u);  // a 0 interval must not spin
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
  bool Quitting() const { return quit_; }

  void EndWithFault(std::string why) {
    if (!fault_) fault_ = std::move(why);
    Quit();
  }

  void QuitOnSignals() {
    signalWakeFd = pipe_[1];
    struct sigaction sa {};
    sa.sa_handler = &OnEndSignal;
    sa.sa_flags = SA_RESTART;  // other calls go on; poll returns EINTR regardless
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&sa.sa_mask, s);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction old {};
      // One ignored when we started stays so (nohup).
      if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      sigaction(s, &sa, nullptr);
    }
  }

  int AddSource(Source s) {
    sources_.push_back({++lastId_, std::make_shared<Source>(std::move(s))});
    return lastId_;
  }
  void RemoveSource(int id) {
    std::erase_if(sources_, [id](const auto& s) { return s.first == id; });
  }
  bool HasSource(int id) const {
    return std::any_of(sources_.begin(), sources_.end(), [id](const auto& s) { return s.first == id; });
  }

  int WatchFd(int fd, short events, std::function<void(short)> ready) {
    fds_.push_back({++lastId_, fd, events, std::make_shared<std::function<void(short)>>(std::move(ready))});
    return lastId_;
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
    while (!quit_) {
      if (idle) idle();
      if (quit_) break;
      Turn(-1);
    }
    quit_ = false;  // a later Run runs again
    if (std::optional<std::string> why = std::exchange(fault_, std::nullopt)) throw std::runtime_error(*why);
  }

  // Every turn polls every descriptor, without blocking when there is work
  // already: a busy display must not starve the bus, nor the bus the timers.
  bool Turn(int limitMs) {
    // Snapshots: a handler may add or remove sources and descriptors. One removed
    // meanwhile hears nothing more: its owner may be gone.
    auto sources = sources_;
    bool did = false;
    for (auto& [id, s] : sources)
      if (s->Prepare && HasSource(id)) did |= s->Prepare();
    int timeout = did || !posted_.empty() || pendingSignal ? 0 : TimeoutTo(limitMs);

    std::vector<pollfd> fds;
    for (auto& [id, s] : sources) {
      const int fd = HasSource(id) ? s->Fd : -1;
      fds.push_back({fd, short(fd >= 0 ? POLLIN : 0), 0});
    }
    const size_t pipeAt = fds.size();
    fds.push_back({pipe_[0], POLLIN, 0});
    std::vector<FdWatch> watched;
    for (auto& f : fds_)
      if (f.events) fds.push_back({f.fd, f.events, 0}), watched.push_back(f);
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      const int e = errno;
      for (auto& p : fds) p.revents = 0;  // a turn with nothing ready
      // Anything but a signal would fail the same way at once, again and again.
      if (e != EINTR) EndWithFault(std::string("the event loop cannot wait for events: ") + std::strerror(e));
    }

    if (fds[pipeAt].revents & POLLIN) {
      char buf[64];
      while (read(pipe_[0], buf, sizeof buf) > 0) {
      }
    }
    if (pendingSignal) {
      pendingSignal = 0;
      Quit();
      did = true;
    }
    // Every source hears the outcome, ready or not: a display that prepared a read
    // must read or cancel it.
    for (size_t i = 0; i < sources.size(); ++i)
      if (sources[i].second->Dispatch && HasSource(sources[i].first))
        did |= sources[i].second->Dispatch(fds[i].revents);
    for (size_t i = 0; i < watched.size(); ++i) {
      const short revents = fds[pipeAt + 1 + i].revents;
      if (!revents || !Watched(watched[i].id)) continue;  // an earlier handler may have dropped it
      (*watched[i].handler)(revents);
      did = true;
    }
    did |= FireTimers();
    did |= RunPosted();
    return did;
  }

 private:
  struct FdWatch {
    int id;
    int fd;
    short events;
    std::shared_ptr<std::function<void(short)>> handler;  // alive while it runs
  };

  Loop() {
    if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
  }

  bool Watched(int id) const {
    return std::any_of(fds_.begin(), fds_.end(), [id](const FdWatch& f) { return f.id == id; });
  }

  // The time until the nearest timer, capped by `limitMs` (-1: none).
  int TimeoutTo(int limitMs) const {
    int timeout = limitMs;
    int64_t next = INT64_MAX;
    for (auto& s : timers_)
      if (!s->running) next = std::min(next, s->due);
    if (next != INT64_MAX) {
      const int t = int(std::clamp<int64_t>(next - NowMs(), 0, INT_MAX));
      if (timeout < 0 || t < timeout) timeout = t;
    }
    return timeout;
  }

  bool FireTimers() {
    if (timers_.empty()) return false;
    const int64_t now = NowMs();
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

  std::vector<std::pair<int, std::shared_ptr<Source>>> sources_;
  std::vector<std::shared_ptr<TimerState>> timers_;
  std::vector<FdWatch> fds_;
  int lastId_ = 0;
  std::deque<std::function<void()>> posted_;
  int pipe_[2] = {-1, -1};
  bool quit_ = false;
  std::optional<std::string> fault_;
};

class PosixTimer final : public os::Timer {
 public:
  explicit PosixTimer(std::shared_ptr<TimerState> s) : s_(std::move(s)) {}
  ~PosixTimer() override { Loop::Get().RemoveTimer(s_); }

 private:
  std::shared_ptr<TimerState> s_;
};

}  // namespace

int AddSource(Source s) {
  return Loop::Get().AddSource(std::move(s));
}
void RemoveSource(int handle) {
  Loop::Get().RemoveSource(handle);
}
bool WaitAndDispatchOnce(int timeoutMs) {
  return Loop::Get().Turn(timeoutMs);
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
std::unique_ptr<os::Timer> CreateTimer(unsigned intervalMs, std::function<void()> tick) {
  return std::make_unique<PosixTimer>(Loop::Get().AddTimer(intervalMs, std::move(tick)));
}
void Run(const std::function<void()>& idle) {
  Loop::Get().Run(idle);
}
void Quit() {
  Loop::Get().Quit();
}
bool Quitting() {
  return Loop::Get().Quitting();
}
void EndWithFault(std::string why) {
  Loop::Get().EndWithFault(std::move(why));
}
void QuitOnSignals() {
  Loop::Get().QuitOnSignals();
}

}  // namespace os::posix
