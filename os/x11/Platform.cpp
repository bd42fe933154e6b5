// The X11 platform: its services on the Linux event loop (the display is one of
// the loop's sources), the keyboard and pointer state, the autostart folder, the
// program's own path and its one running instance.
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "os/Os.h"
#include "os/freedesktop/StatusNotifier.h"
#include "os/freetype/FreeTypeText.h"
#include "os/posix/EventLoop.h"
#include "os/posix/Instance.h"
#include "os/x11/Display.h"
#include "os/x11/Services.h"
#include "os/x11/Window.h"
#include "os/xdg/AutostartFolder.h"

namespace os::x11 {

namespace {

// The events pending now, not the ones that arrive meanwhile: a stream of motion
// must not starve the timers. A handler may take queued events itself (a burst of
// motion read as one), so each step checks the queue again: XNextEvent on an
// empty queue would block the loop until the next event.
bool DispatchPending(Display& d) {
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

// Makes the display one of the loop's sources, once; throws when there is none.
void ServeDisplay() {
  static const int source = [] {
    Display& d = Display::Get();
    return posix::AddSource(posix::Source{
        ConnectionNumber(d.Dpy()),
        [&d] { return XPending(d.Dpy()) > 0; },  // flushes our requests too
        [&d](short) {
          const bool did = DispatchPending(d);
          XFlush(d.Dpy());
          return did;
        },
    });
  }();
  (void)source;
}

class X11Platform final : public os::Platform {
 public:
  std::unique_ptr<os::Window> NewWindow(os::WindowListener& listener) override {
    return CreateTopLevel(listener);
  }
  std::unique_ptr<os::TrayIcon> CreateTrayIcon(os::TrayListener& listener) override {
    return freedesktop::CreateTray(listener, &CreateXEmbedTray);
  }
  uint32_t PopupMenu(std::span<const os::MenuItem> items, os::Window* /*owner*/,
                     std::optional<os::Point> at) override {
    os::Point p = at.value_or(os::Point{});
    if (!at) QueryPointer(&p, nullptr);
    return RunPopupMenu(items, p);
  }
  std::unique_ptr<os::Timer> CreateTimer(unsigned intervalMs, std::function<void()> tick) override {
    return posix::CreateTimer(intervalMs, std::move(tick));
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

  bool CursorPos(os::Point& p) override {
    return QueryPointer(&p, nullptr);
  }

  os::LoginItems& Autostart() override { return autostart_; }

  std::string ProgramPath() override {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || size_t(n) >= path.size()) throw std::runtime_error("can't find the program's own file");
    path.resize(size_t(n));
    return path;
  }

  bool ClaimInstance(std::string_view key, std::function<void()> onAnotherStart) override {
    return posix::ClaimInstance(key, std::move(onAnotherStart));
  }

  void Run(const std::function<void()>& idle) override {
    ServeDisplay();
    posix::Run(idle);
  }
  void Quit() override {
    posix::Quit();
  }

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

}  // namespace os::x11

namespace os {

Platform& CurrentPlatform() {
  static x11::X11Platform* platform = new x11::X11Platform();  // outlives every window and timer
  return *platform;
}

}  // namespace os
