// The screen's scale on X11: device pixels per coordinate unit, one for every
// window of the program (X11 has no per-monitor scale of its own).
// Supports: Xft/DPI from the XSETTINGS manager of the screen (the owner of
// _XSETTINGS_S<screen>, its _XSETTINGS_SETTINGS property), else Xft.dpi from the
// root's RESOURCE_MANAGER (what xrdb sets), else 1; followed live: the owner's
// property changes, a new owner (the MANAGER message on the root), the owner's
// end, the root's resources changing. A scale the user fixed (--scale) replaces
// all of it. Watchers hear of a change from the loop, once per change.
// Does not: screens other than the default one, per-monitor dpi.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/posix/EventLoop.h"
#include "os/x11/Display.h"
#include "os/x11/Services.h"
#include "os/x11/XSettings.h"

namespace os::x11 {
namespace {

// Far above any real settings or resource database: a larger property is read only this far.
constexpr long kMaxPropertyLongs = 256 * 1024;

class ScaleSource {
 public:
  static ScaleSource& Get() {
    static ScaleSource* source = new ScaleSource();  // the display outlives every static too
    return *source;
  }

  double Current() {
    Start();
    return current_;
  }

  void Fix(double scale) {
    fixed_ = true;
    Take(scale);
  }

  int Watch(std::function<void()> changed) {
    watchers_.emplace_back(++lastId_, std::move(changed));
    return lastId_;
  }
  void Unwatch(int id) {
    std::erase_if(watchers_, [id](const auto& w) { return w.first == id; });
  }

 private:
  void Start();
  void FindOwner();
  double Read();
  std::vector<uint8_t> Property(::Window w, Atom prop);
  void OnRoot(XEvent& e);
  void OnOwner(XEvent& e);
  void Changed();
  void Take(double scale);

  Display* d_ = nullptr;
  bool started_ = false, fixed_ = false, posted_ = false;
  double current_ = 1;
  Atom selection_ = None;
  ::Window owner_ = None;
  std::vector<std::pair<int, std::function<void()>>> watchers_;
  int lastId_ = 0;
};

void ScaleSource::Start() {
  if (started_ || fixed_) return;
  started_ = true;
  d_ = &Display::Get();
  selection_ = d_->A(("_XSETTINGS_S" + std::to_string(d_->Screen())).c_str());
  // Watched before the first reading, so that no change after it goes unseen. A
  // new manager announces itself to StructureNotify on the root.
  d_->AddRootMask(PropertyChangeMask | StructureNotifyMask);
  d_->WatchRoot([this](XEvent& e) { OnRoot(e); });
  FindOwner();
  current_ = Read();
}

// The manager's window, watched before its settings are read; one that is gone by
// then (another took the selection meanwhile) is dropped for the new one.
void ScaleSource::FindOwner() {
  ::Display* dpy = d_->Dpy();
  for (int tries = 0; tries < 3; ++tries) {
    const ::Window owner = XGetSelectionOwner(dpy, selection_);
    if (owner != owner_) {
      if (owner_) d_->Unwatch(owner_);
      owner_ = owner;
      if (owner_) {
        XSelectInput(dpy, owner_, PropertyChangeMask | StructureNotifyMask);
        d_->Watch(owner_, [this](XEvent& e) { OnOwner(e); });
      }
    }
    if (XGetSelectionOwner(dpy, selection_) == owner_) return;
  }
}

std::vector<uint8_t> ScaleSource::Property(::Window w, Atom prop) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<uint8_t> bytes;
  if (XGetWindowProperty(d_->Dpy(), w, prop, 0, kMaxPropertyLongs, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 8)
    bytes.assign(data, data + count);
  if (data) XFree(data);
  return bytes;
}

double ScaleSource::Read() {
  if (owner_) {
    const std::vector<uint8_t> settings = Property(owner_, d_->A("_XSETTINGS_SETTINGS"));
    if (const auto s = ScaleOfXSettings(settings)) return *s;
  }
  const std::vector<uint8_t> resources = Property(d_->Root(), XA_RESOURCE_MANAGER);
  const std::string_view text(reinterpret_cast<const char*>(resources.data()), resources.size());
  return ScaleOfResources(text).value_or(1);
}

void ScaleSource::OnRoot(XEvent& e) {
  if (e.type == ClientMessage && e.xclient.message_type == d_->A("MANAGER") && e.xclient.format == 32 &&
      Atom(e.xclient.data.l[1]) == selection_) {
    FindOwner();
    Changed();
  } else if (e.type == PropertyNotify && e.xproperty.atom == XA_RESOURCE_MANAGER) {
    Changed();
  }
}

void ScaleSource::OnOwner(XEvent& e) {
  if (e.type == PropertyNotify && e.xproperty.atom == d_->A("_XSETTINGS_SETTINGS")) {
    Changed();
  } else if (e.type == DestroyNotify && e.xdestroywindow.window == owner_) {
    d_->Unwatch(owner_);
    owner_ = None;
    FindOwner();  // a new manager may have taken over already
    Changed();
  }
}

// Read again once the events of this turn are handled: a manager that restarts
// sends several (its end, the new owner, its property).
void ScaleSource::Changed() {
  if (posted_ || fixed_) return;
  posted_ = true;
  posix::Post([this] {
    posted_ = false;
    if (!fixed_) Take(Read());
  });
}

void ScaleSource::Take(double scale) {
  if (scale == current_) return;
  current_ = scale;
  // By id: a watcher may end another's watch (a window destroyed by a handler).
  std::vector<int> ids;
  for (const auto& w : watchers_) ids.push_back(w.first);
  for (int id : ids) {
    const auto it =
        std::find_if(watchers_.begin(), watchers_.end(), [id](const auto& w) { return w.first == id; });
    if (it == watchers_.end()) continue;
    auto changed = it->second;  // a copy: it may end its own watch
    changed();
  }
}

}  // namespace

double ScreenScale() {
  return ScaleSource::Get().Current();
}

void FixScale(double scale) {
  ScaleSource::Get().Fix(scale);
}

int WatchScale(std::function<void()> changed) {
  return ScaleSource::Get().Watch(std::move(changed));
}

void UnwatchScale(int id) {
  ScaleSource::Get().Unwatch(id);
}

}  // namespace os::x11
