// The X11 platform: its services on the Linux event loop (the display is one of
// the loop's sources), the keyboard and pointer state, the monitors, the autostart
// and state folders, the program's own path and its one running instance. Points
// and monitors go to the caller in coordinate units at the screen's scale.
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
#include "os/posix/Program.h"
#include "os/x11/Backend.h"
#include "os/x11/DeviceUnits.h"
#include "os/x11/Display.h"
#include "os/x11/Palette.h"
#include "os/x11/Services.h"
#include "os/x11/Window.h"
#include "os/xdg/AutostartFolder.h"
#include "os/xdg/StateFolder.h"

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

bool QueryPointer(os::Point* p, unsigned* mask) {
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

// The pointer in device pixels, for a tray host's click (the host names its point
// in them). Xwayland knows it only while it is over an
// X window: over the compositor's own panel it tells where it was seen last.
bool PointerForHost(os::Point& p) {
  try {
    return !OnXwayland() && QueryPointer(&p, nullptr);
  } catch (const std::runtime_error&) {
    return false;
  }
}

double ScaleOrOne() {
  try {
    return ScreenScale();
  } catch (const std::runtime_error&) {
    return 1;  // no display: nothing is shown at any scale
  }
}

// The tray's news with the point a host names in device pixels given in units.
class UnitsTrayListener final : public os::TrayListener {
 public:
  explicit UnitsTrayListener(os::TrayListener& to) : to_(to) {}
  void OnTrayMouse(const os::TrayMouse& m) override {
    os::TrayMouse units = m;
    if (units.At) units.At = UnitsOf(*units.At, ScaleOrOne());
    to_.OnTrayMouse(units);
  }
  void OnTrayShown(bool shown) override { to_.OnTrayShown(shown); }
  std::vector<os::MenuItem> TrayMenu() override { return to_.TrayMenu(); }
  void OnTrayMenuChoice(uint32_t id) override { to_.OnTrayMenuChoice(id); }

 private:
  os::TrayListener& to_;
};

class UnitsTray final : public os::TrayIcon {
 public:
  explicit UnitsTray(os::TrayListener& listener)
      : listener_(listener), tray_(freedesktop::CreateTray(listener_, &CreateXEmbedTray, &PointerForHost)) {}
  bool Add(const os::TrayIconData& d) override { return tray_->Add(d); }
  bool Modify(const os::TrayIconData& d) override { return tray_->Modify(d); }
  bool Delete() override { return tray_->Delete(); }
  bool Shown() const override { return tray_->Shown(); }

 private:
  UnitsTrayListener listener_;  // outlives the icon that calls it
  std::unique_ptr<os::TrayIcon> tray_;
};

class X11Platform final : public os::Platform {
 public:
  std::unique_ptr<os::Window> NewWindow(os::WindowListener& listener, os::Rect bounds) override {
    return CreateTopLevel(listener, bounds);
  }
  std::unique_ptr<os::TrayIcon> CreateTrayIcon(os::TrayListener& listener) override {
    return std::make_unique<UnitsTray>(listener);
  }
  uint32_t PopupMenu(std::span<const os::MenuItem> items, os::Window* /*owner*/,
                     std::optional<os::Point> at) override {
    os::Point p;
    if (at)
      p = {os::ToDevice(at->X, ScaleOrOne()), os::ToDevice(at->Y, ScaleOrOne())};
    else
      QueryPointer(&p, nullptr);
    return RunPopupMenu(items, p);
  }
  std::unique_ptr<os::Timer> CreateTimer(unsigned intervalMs, std::function<void()> tick) override {
    return posix::CreateTimer(intervalMs, std::move(tick));
  }
  std::unique_ptr<os::StoredImage> StoreImage(int width, int height) override {
    return StoreOnServer(width, height);
  }
  os::Text& TextEngine() override { return os::freetype::Engine(); }

  void ReleasePages(std::span<const uint8_t> bytes) override { posix::ReleasePages(bytes); }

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
    if (!QueryPointer(&p, nullptr)) return false;
    p = UnitsOf(p, ScaleOrOne());
    return true;
  }
  void OverrideScale(double scale) override { FixScale(scale); }

  std::vector<os::Monitor> Monitors() override {
    try {
      return x11::Monitors();
    } catch (const std::runtime_error&) {
      return {};  // no display: nothing known
    }
  }
  void OnMonitorsChanged(std::function<void()> changed) override {
    x11::OnMonitorsChanged(std::move(changed));
  }

  os::LoginItems& Autostart() override { return autostart_; }
  os::StateStore& State() override { return state_; }

  std::string ProgramPath() override { return posix::ProgramPath(); }

  bool ClaimInstance(std::string_view key, std::function<void()> onAnotherStart) override {
    return posix::ClaimInstance(key, std::move(onAnotherStart));
  }

  void Run(const std::function<void()>& idle) override {
    ServeDisplay();
    posix::Run(idle);
  }
  void Quit() override { posix::Quit(); }

 private:
  os::xdg::AutostartFolder autostart_;
  os::xdg::StateFolder state_;
};

}  // namespace

void OpenDisplay() {
  DefaultPalette(Display::Get());  // a screen we can't draw on ends the start here
}

std::unique_ptr<os::Platform> CreatePlatform() {
  return std::make_unique<X11Platform>();
}

}  // namespace os::x11
