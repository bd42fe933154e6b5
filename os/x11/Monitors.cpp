// The monitors of the X11 back end and their work areas.
// Supports: RandR 1.5's monitors (GetMonitors: the outputs, and the virtual
// monitors that `xrandr --setmonitor` makes), the primary one first; Xinerama's
// screens where the server has no RandR 1.5; the whole screen where it has
// neither. Work areas from _GTK_WORKAREAS_D<desktop> (one per monitor) where the
// window manager sets it, else each monitor's part of _NET_WORKAREA. RandR is
// asked by our own requests (RandR.h); libXinerama is loaded only where the server
// has no RandR 1.5.
// The list is read once and again only after the server (RandR's notifies, the
// root's ConfigureNotify that a monitor set or deleted sends) or the window manager
// (the root's work-area properties, the current desktop) told of a change; then
// the OnMonitorsChanged callback runs from the loop, if the list did change. A
// reading with no monitor of any size keeps the last good list.
// The list is given in device pixels (as the server has it) and in coordinate
// units at the screen's scale (each monitor's units those wholly on it); a change
// of the scale is a change of the list in units.
// Does not: per-monitor scales (the screen has one: Scale.cpp), screens other
// than the default one.
#include "os/Monitors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/posix/EventLoop.h"
#include "os/x11/DeviceUnits.h"
#include "os/x11/Display.h"
#include "os/x11/RandR.h"
#include "os/x11/Services.h"
#include "os/x11/WorkAreas.h"
#include "os/x11/Xlib.h"

namespace os::x11 {
namespace {

// A format-32 CARDINAL property of the root window, empty when it is absent.
std::vector<long> RootLongs(Display& d, Atom prop) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(d.Dpy(), d.Root(), prop, 0, 4096, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && type == XA_CARDINAL && format == 32) {
    const auto* v = reinterpret_cast<const long*>(data);
    values.assign(v, v + count);
  }
  if (data) XFree(data);
  return values;
}

class MonitorList {
 public:
  static MonitorList& Get() {
    static MonitorList* list = new MonitorList();  // the display outlives every static too
    return *list;
  }

  const std::vector<os::Monitor>& Device() {
    Start();
    if (stale_) {
      stale_ = false;
      os::TakeMonitors(list_, Read());
      unitsScale_ = 0;
    }
    return list_;
  }

  const std::vector<os::Monitor>& Units() {
    Device();
    const double scale = ScreenScale();
    if (unitsScale_ != scale) {
      unitsScale_ = scale;
      units_ = list_;
      for (os::Monitor& m : units_) {
        m.Bounds = UnitsWithin(m.Bounds, scale);
        m.WorkArea = UnitsWithin(m.WorkArea, scale);
        m.Scale = scale;
      }
      if (!read_) reported_ = units_;  // the first list is no change
      read_ = true;
    }
    return units_;
  }

  void SetCallback(std::function<void()> changed) { changed_ = std::move(changed); }

 private:
  void Start();
  std::vector<os::Monitor> Read();
  std::vector<os::Monitor> ReadRandr();
  std::vector<os::Monitor> ReadXinerama();
  void OnRoot(XEvent& e);
  void Stale();
  Atom GtkWorkAreas() { return d_.A(("_GTK_WORKAREAS_D" + std::to_string(desktop_)).c_str()); }

  Display& d_ = Display::Get();
  bool started_ = false, stale_ = true, posted_ = false, read_ = false;
  randr::Extension randr_;
  bool xinerama_ = false;
  long desktop_ = 0;                   // the current desktop, as of the last reading
  std::vector<os::Monitor> list_;      // device pixels
  std::vector<os::Monitor> units_;     // coordinate units at unitsScale_
  double unitsScale_ = 0;              // 0: units_ is to be made again
  std::vector<os::Monitor> reported_;  // the list as the callback last heard of it
  std::function<void()> changed_;
};

void MonitorList::Start() {
  if (started_) return;
  started_ = true;
  ::Display* dpy = d_.Dpy();
  // Watched before the first reading, so that no change after it goes unseen. A
  // monitor set or deleted (RandR 1.5) tells only through the root's ConfigureNotify.
  d_.AddRootMask(PropertyChangeMask | StructureNotifyMask);
  d_.WatchRoot([this](XEvent& e) { OnRoot(e); });
  WatchScale([this] { Stale(); });
  randr_ = randr::Query(dpy);
  randr::SelectNotifies(dpy, randr_, d_.Root());
  int events = 0, errors = 0;
  if (!randr_.HasMonitors())
    xinerama_ = LoadXinerama() && XineramaQueryExtension(dpy, &events, &errors) && XineramaIsActive(dpy);
}

std::vector<os::Monitor> MonitorList::ReadRandr() {
  std::vector<os::Monitor> list;
  const std::vector<randr::Monitor> info = randr::Monitors(d_.Dpy(), randr_, d_.Root());
  std::vector<Atom> atoms;
  for (const randr::Monitor& m : info) {
    list.push_back({"", {m.X, m.Y, m.X + m.Width, m.Y + m.Height}, {}, 1});
    atoms.push_back(m.Name);
  }
  std::vector<char*> names(atoms.size(), nullptr);
  if (!atoms.empty() && XGetAtomNames(d_.Dpy(), atoms.data(), static_cast<int>(atoms.size()), names.data())) {
    for (size_t i = 0; i < names.size(); ++i) list[i].Name = names[i] ? names[i] : "";
  }
  for (char* name : names)
    if (name) XFree(name);
  // The server lists the primary one first already; where none is primary, as listed.
  for (size_t i = 0; i < info.size(); ++i) {
    if (!info[i].Primary) continue;
    std::rotate(list.begin(), list.begin() + static_cast<ptrdiff_t>(i), list.begin() + static_cast<ptrdiff_t>(i) + 1);
    break;
  }
  return list;
}

std::vector<os::Monitor> MonitorList::ReadXinerama() {
  std::vector<os::Monitor> list;
  int n = 0;
  XineramaScreenInfo* s = XineramaQueryScreens(d_.Dpy(), &n);
  if (!s) return list;
  for (int i = 0; i < n; ++i)
    list.push_back({"", {s[i].x_org, s[i].y_org, s[i].x_org + s[i].width, s[i].y_org + s[i].height}, {}, 1});
  XFree(s);
  return list;
}

std::vector<os::Monitor> MonitorList::Read() {
  std::vector<os::Monitor> list;
  if (randr_.HasMonitors()) list = ReadRandr();
  if (list.empty() && xinerama_) list = ReadXinerama();
  if (list.empty()) {
    ::Display* dpy = d_.Dpy();
    list.push_back({"", {0, 0, DisplayWidth(dpy, d_.Screen()), DisplayHeight(dpy, d_.Screen())}, {}, 1});
  }
  const std::vector<long> current = RootLongs(d_, d_.A("_NET_CURRENT_DESKTOP"));
  desktop_ = current.empty() ? 0 : current[0];
  SetWorkAreas(list, RectList(RootLongs(d_, GtkWorkAreas())),
               DesktopWorkArea(RootLongs(d_, d_.A("_NET_WORKAREA")), desktop_));
  return list;
}

void MonitorList::OnRoot(XEvent& e) {
  if (randr_.EventBase >= 0 && (e.type == randr_.EventBase || e.type == randr_.EventBase + 1)) {
    Stale();
  } else if (e.type == ConfigureNotify && e.xconfigure.window == d_.Root()) {
    // The screen's new size, as Xlib reports it (DisplayWidth) where no monitor is known.
    Screen* s = ScreenOfDisplay(d_.Dpy(), d_.Screen());
    s->width = e.xconfigure.width;
    s->height = e.xconfigure.height;
    Stale();
  } else if (e.type == PropertyNotify) {
    const Atom a = e.xproperty.atom;
    if (a == d_.A("_NET_WORKAREA") || a == d_.A("_NET_CURRENT_DESKTOP") || a == GtkWorkAreas()) Stale();
  }
}

// Read again once the events of this turn are handled: a change often comes as
// several events (each output, the screen, the work area after it).
void MonitorList::Stale() {
  stale_ = true;
  if (posted_) return;
  posted_ = true;
  posix::Post([this] {
    posted_ = false;
    if (Units() == reported_) return;
    reported_ = units_;
    if (auto changed = changed_) changed();  // a copy: the callback may replace itself
  });
}

}  // namespace

const std::vector<os::Monitor>& Monitors() {
  return MonitorList::Get().Units();
}

const std::vector<os::Monitor>& DeviceMonitors() {
  return MonitorList::Get().Device();
}

void OnMonitorsChanged(std::function<void()> changed) {
  MonitorList::Get().SetCallback(std::move(changed));
}

bool OnXwayland() {
  static const bool xwayland = [] {
    Display& d = Display::Get();
    int opcode = 0, event = 0, error = 0;
    // The extension names it from Xwayland 23.1 on; before, only its outputs' names do.
    if (XQueryExtension(d.Dpy(), "XWAYLAND", &opcode, &event, &error)) return true;
    return std::ranges::any_of(DeviceMonitors(),
                               [](const os::Monitor& m) { return m.Name.starts_with("XWAYLAND"); });
  }();
  return xwayland;
}

}  // namespace os::x11
