// Windows: where they are, what the window manager says of them, and waiting on
// them; processes that make them; plain windows of our own.
#include <X11/Xatom.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Probe.h"
#include "Watcher.h"

namespace xprobe {
namespace {

// Maps our own window and waits until the window manager lists it.
void MapManaged(Watcher& w, ::Window win, const char* what) {
  XMapWindow(gDpy, win);
  if (!w.WaitUntil([&] { return Contains(ClientList(), win) && Viewable(win); }, 10000))
    Fail(std::string("the window manager did not take the ") + what, 1);
}

}  // namespace

// Any process, not only our children: a pidfd turns readable when it has ended.
int CmdWaitPid(pid_t pid, int timeout) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    if (errno == ESRCH) return 0;  // gone already
    Fail(std::string("pidfd_open: ") + std::strerror(errno));
  }
  pollfd p{fd, POLLIN, 0};
  int r = 0;
  do {
    r = poll(&p, 1, timeout);
  } while (r < 0 && errno == EINTR);
  close(fd);
  return r > 0 ? 0 : 1;
}

int CmdWaitMap(const char* name, int timeout, pid_t pid) {
  Watcher w(false);
  ::Window found = 0;
  if (!w.WaitUntil([&] { return (found = FindViewableNamed(w, name, nullptr, pid)) != 0; }, timeout)) {
    std::fprintf(stderr, "xprobe: no window named '%s' mapped within %d ms\n", name, timeout);
    return 1;
  }
  std::printf("%lu\n", found);
  return 0;
}

int CmdExecMap(const char* name, int timeout, char** argv) {
  Watcher w(false);
  // A window of an earlier run may not be destroyed yet: only new ones count.
  const std::unordered_set<::Window> before = w.Known();
  const auto start = Clock::now();
  const pid_t pid = Spawn(argv);
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) w.WatchFd(pidfd);
  bool exited = false;
  int status = 0;
  ::Window found = 0;
  Clock::time_point foundAt;
  bool ok = w.WaitUntil(
      [&] {
        if (waitpid(pid, &status, WNOHANG) == pid) return exited = true;
        foundAt = Clock::now();
        return (found = FindViewableNamed(w, name, &before)) != 0;
      },
      timeout);
  if (exited || !ok) {
    if (!exited) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
    }
    std::fprintf(stderr, "xprobe: %s %s before a window named '%s' was mapped\n", argv[0],
                 exited ? "exited" : "timed out", name);
    return 1;
  }
  // The search's round trips may read the map's event off the wire and leave it
  // unhandled: then the last map we handled is from before the start, and the
  // search that found the window stands in for it.
  const auto mapped = w.LastMap() > start ? w.LastMap() : foundAt;
  const double ms = std::chrono::duration<double, std::milli>(mapped - start).count();
  std::printf("%d %.1f\n", static_cast<int>(pid), ms);
  std::fflush(stdout);
  waitpid(pid, &status, 0);  // the caller measures the child, then stops it
  return 0;
}

int CmdGeometry(::Window win) {
  auto g = AbsGeometry(win);
  if (!g) Fail("no such window");
  std::printf("%d %d %d %d\n", g->X, g->Y, g->W, g->H);
  return 0;
}
int CmdIds(const std::vector<unsigned long>& ids) {
  for (unsigned long id : ids) std::printf("%lu\n", id);
  return 0;
}

int CmdAtoms(::Window win, const char* prop) {
  for (unsigned long a : GetLongs(win, A(prop), XA_ATOM)) std::printf("%s\n", AtomName(a).c_str());
  return 0;
}

int CmdFrame(::Window win) {
  auto v = GetLongs(win, A("_NET_FRAME_EXTENTS"), XA_CARDINAL);
  if (v.size() < 4)
    std::printf("absent\n");
  else
    std::printf("%lu %lu %lu %lu\n", v[0], v[1], v[2], v[3]);
  return 0;
}

// Maps a probe window until the window manager lists it. openbox sets
// _NET_SUPPORTING_WM_CHECK a moment before it manages windows and drops a map
// request that comes in between (a window mapped before it starts is taken), so a
// probe not taken within half a second is replaced, once the check is there.
int CmdWaitWm(int timeout) {
  Watcher w(false);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
  auto left = [&] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, ms));
  };
  auto hasWm = [] {
    auto check = GetLongs(gRoot, A("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    XWindowAttributes a;
    return !check.empty() && XGetWindowAttributes(gDpy, check[0], &a);
  };
  while (left() > 0) {
    ::Window probe = MakeWindow(Geo{0, 0, 8, 8}, "xprobe-wm-check", 0);
    XMapWindow(gDpy, probe);
    const bool taken = w.WaitUntil([&] { return Contains(ClientList(), probe); }, std::min(500, left()));
    XDestroyWindow(gDpy, probe);
    XSync(gDpy, False);
    if (taken) return 0;
    if (!w.WaitUntil(hasWm, left())) break;
  }
  std::fprintf(stderr, "xprobe: no window manager took a window within %d ms\n", timeout);
  return 1;
}

int CmdCursor() {
  const Extension ext = InitFixes();
  if (!ext.Ok) Fail("no XFIXES 2 extension");
  std::printf("%lu\n", CursorSerial(ext));
  return 0;
}

int CmdWaitCursorNot(unsigned long serial, int timeout) {
  const Extension ext = InitFixes();
  if (!ext.Ok) Fail("no XFIXES 2 extension");
  SelectCursorInput(ext);
  Watcher w(false);
  unsigned long now = serial;
  bool ok = w.WaitUntil([&] { return (now = CursorSerial(ext)) != serial; }, timeout);
  std::printf("%lu\n", now);
  return ok ? 0 : 1;
}

// Until `upper` is above `lower` in _NET_CLIENT_LIST_STACKING.
int CmdWaitAbove(::Window upper, ::Window lower, int timeout) {
  Watcher w(false);
  auto above = [&] {
    auto s = StackingList();
    auto u = std::find(s.begin(), s.end(), upper), l = std::find(s.begin(), s.end(), lower);
    return u != s.end() && l != s.end() && u > l;
  };
  return w.WaitUntil(above, timeout) ? 0 : 1;
}

int CmdWaitGone(::Window win, int timeout) {
  Watcher w(false);
  if (w.WaitUntil([&] { return !Viewable(win); }, timeout)) return 0;
  std::fprintf(stderr, "xprobe: window %lu still viewable after %d ms\n", win, timeout);
  return 1;
}

int CmdWaitClient(::Window win, const char* how, int timeout) {
  bool want;
  if (std::strcmp(how, "listed") == 0)
    want = true;
  else if (std::strcmp(how, "unlisted") == 0)
    want = false;
  else
    Fail(std::string("expected listed or unlisted, not ") + how);
  Watcher w(false);
  if (w.WaitUntil([&] { return Contains(ClientList(), win) == want; }, timeout)) return 0;
  std::fprintf(stderr, "xprobe: window %lu still %s after %d ms\n", win, want ? "unlisted" : "listed",
               timeout);
  return 1;
}

// Until the client area's origin is at (x, y), or with `moved`, anywhere else.
int CmdWaitPos(::Window win, int x, int y, int timeout, bool moved) {
  Watcher w(false);
  std::optional<Geo> g;
  bool ok = w.WaitUntil(
      [&] {
        g = AbsGeometry(win);
        return g && ((g->X == x && g->Y == y) != moved);
      },
      timeout);
  if (g) std::printf("%d %d\n", g->X, g->Y);
  return ok ? 0 : 1;
}
// Sends WIN `count` pointer motions at once, so that they arrive together, as a
// fast pointer queues them; WIN's owner sees them as motion over the window.
int CmdMotion(::Window win, int count) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(gDpy, win, &a)) Fail("no such window");
  for (int i = 0; i < count; ++i) {
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.window = win;
    e.xmotion.root = gRoot;
    e.xmotion.time = CurrentTime;
    e.xmotion.x = e.xmotion.y = std::min(a.width, a.height) / 2;
    e.xmotion.same_screen = True;
    XSendEvent(gDpy, win, False, PointerMotionMask, &e);
  }
  XSync(gDpy, False);
  return 0;
}

int CmdResources(::Window win) {
  for (const auto& [type, count] : ClientResources(win)) std::printf("%s %lu\n", type.c_str(), count);
  return 0;
}

int CmdDestroy(::Window win) {
  XDestroyWindow(gDpy, win);
  XSync(gDpy, False);
  return 0;
}

// Maps a plain window and stays until killed; prints its id once it is managed.
int CmdWindow(Geo g, const char* title) {
  Watcher w(false);
  ::Window win = MakeWindow(g, title, 0x808080);
  MapManaged(w, win, "window");
  std::printf("%lu\n", win);
  std::fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(gDpy, &e);
  }
}

// Maps a window below `below` (if given) and reports whether a button press reaches it.
int CmdCatchClick(Geo g, int timeout, ::Window below) {
  Watcher w(false);
  ::Window win = MakeWindow(g, "xprobe-catcher", 0xffffff);
  w.AddMask(win, ButtonPressMask);
  bool pressed = false;
  int px = 0, py = 0;
  w.OnEvent([&](const XEvent& e) {
    if (e.type == ButtonPress && e.xbutton.window == win && !pressed) {
      pressed = true;
      px = e.xbutton.x_root;
      py = e.xbutton.y_root;
    }
  });
  MapManaged(w, win, "catcher");
  if (below) {
    XLowerWindow(gDpy, win);
    auto isBelow = [&] {
      auto s = StackingList();
      auto me = std::find(s.begin(), s.end(), win), other = std::find(s.begin(), s.end(), below);
      return me != s.end() && other != s.end() && me < other;
    };
    if (!w.WaitUntil(isBelow, 5000)) Fail("the catcher could not be put below the window", 1);
  }
  std::printf("ready %lu\n", win);
  std::fflush(stdout);
  pressed = false;
  bool ok = w.WaitUntil([&] { return pressed; }, timeout);
  if (ok)
    std::printf("press %d %d\n", px, py);
  else
    std::printf("none\n");
  std::fflush(stdout);
  return ok ? 0 : 1;
}

}  // namespace xprobe
