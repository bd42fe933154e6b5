// The outputs of the Wayland back end.
// Supports: wl_output 1-4 (its name from version 4), zxdg_output_manager_v1 1-3
// (the logical place and size, the name from version 2), outputs that come and go.
// Does not: a primary output (Wayland has none: the first announced comes first),
// work areas (Wayland tells of no panels). A fractional scale is the mode's size
// over the layout's, read where the compositor offers fractional scales.
#include "os/wayland/Outputs.h"

#include <algorithm>
#include <utility>

#include "os/wayland/SurfaceScale.h"

namespace os::wayland {

struct Outputs::Record {
  Outputs* Owner = nullptr;
  uint32_t Global = 0;
  Output Out;
  zxdg_output_v1* Xdg = nullptr;
  // What the events told since the last done.
  std::string WlName, XdgName;
  os::Point GeometryAt;
  int32_t Transform = WL_OUTPUT_TRANSFORM_NORMAL;
  int32_t ModeW = 0, ModeH = 0;
  int32_t ScaleFactor = 1;
  os::Point LogicalAt;
  int32_t LogicalW = 0, LogicalH = 0;
};

Outputs::Outputs() = default;
Outputs::~Outputs() = default;

void Outputs::Add(wl_registry* r, uint32_t name, uint32_t version) {
  auto rec = std::make_unique<Record>();
  rec->Owner = this;
  rec->Global = name;
  rec->Out.Wl =
      static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, std::min(version, 4u)));
  static const wl_output_listener listener{&Geometry, &Mode, &Done, &Scale, &Name, &Description};
  wl_output_add_listener(rec->Out.Wl, &listener, rec.get());
  Describe(*rec);
  records_.push_back(std::move(rec));
}

void Outputs::SetManager(wl_registry* r, uint32_t name, uint32_t version) {
  if (manager_) return;
  manager_ = static_cast<zxdg_output_manager_v1*>(
      wl_registry_bind(r, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
  for (auto& rec : records_) Describe(*rec);
}

// Asks for the output's logical place, size and name.
void Outputs::Describe(Record& r) {
  if (!manager_ || r.Xdg) return;
  r.Xdg = zxdg_output_manager_v1_get_xdg_output(manager_, r.Out.Wl);
  static const zxdg_output_v1_listener listener{&LogicalPosition, &LogicalSize, &XdgDone, &XdgName,
                                                &XdgDescription};
  zxdg_output_v1_add_listener(r.Xdg, &listener, &r);
}

bool Outputs::Remove(uint32_t name) {
  auto it = std::find_if(records_.begin(), records_.end(), [name](auto& r) { return r->Global == name; });
  if (it == records_.end()) return false;
  Record& r = **it;
  Tell([&r](OutputWatcher* w) { w->OnOutputGone(r.Out); });
  const bool known = r.Out.Known;
  if (r.Xdg) zxdg_output_v1_destroy(r.Xdg);
  if (wl_output_get_version(r.Out.Wl) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
    wl_output_release(r.Out.Wl);
  else
    wl_output_destroy(r.Out.Wl);
  records_.erase(it);
  if (known) Tell([](OutputWatcher* w) { w->OnOutputsChanged(); });
  return true;
}

std::vector<const Output*> Outputs::Known() const {
  std::vector<const Output*> all;
  for (auto& r : records_)
    if (r->Out.Known) all.push_back(&r->Out);
  return all;
}

const Output* Outputs::Find(wl_output* o) const {
  for (auto& r : records_)
    if (o && r->Out.Wl == o && r->Out.Known) return &r->Out;
  return nullptr;
}

std::vector<os::Monitor> Outputs::Monitors() const {
  std::vector<os::Monitor> all;
  for (const Output* o : Known()) all.push_back(o->Monitor);
  return all;
}

void Outputs::Watch(OutputWatcher* w) {
  if (std::find(watchers_.begin(), watchers_.end(), w) == watchers_.end()) watchers_.push_back(w);
}

void Outputs::Unwatch(OutputWatcher* w) {
  std::erase(watchers_, w);
}

// Each watcher still watching as its turn comes: one may stop another.
template <class F>
void Outputs::Tell(F f) {
  const std::vector<OutputWatcher*> all = watchers_;
  for (OutputWatcher* w : all)
    if (std::find(watchers_.begin(), watchers_.end(), w) != watchers_.end()) f(w);
}

void Outputs::Apply(Record& r) {
  os::Monitor m;
  m.Name = !r.XdgName.empty() ? r.XdgName : r.WlName;
  const int scale = std::max(r.ScaleFactor, 1);
  m.Scale = scale;
  const bool turned = r.Transform % 2 == 1;  // 90 and 270, flipped or not
  if (r.LogicalW > 0 && r.LogicalH > 0) {
    m.Bounds = {r.LogicalAt.X, r.LogicalAt.Y, r.LogicalAt.X + r.LogicalW, r.LogicalAt.Y + r.LogicalH};
    if (const uint32_t f = OutputScale120ths(turned ? r.ModeH : r.ModeW, r.LogicalW); fractional_ && f)
      m.Scale = f / 120.0;
  } else if (r.ModeW > 0 && r.ModeH > 0) {
    // Without xdg-output: what the compositor most likely lays out, unrotated.
    const int w = (turned ? r.ModeH : r.ModeW) / scale, h = (turned ? r.ModeW : r.ModeH) / scale;
    m.Bounds = {r.GeometryAt.X, r.GeometryAt.Y, r.GeometryAt.X + w, r.GeometryAt.Y + h};
  }
  m.WorkArea = m.Bounds;
  const bool known = !m.Bounds.Empty();
  if (known == r.Out.Known && (!known || (m == r.Out.Monitor && scale == r.Out.BufferScale))) return;
  r.Out.Monitor = std::move(m);
  r.Out.BufferScale = scale;
  r.Out.Known = known;
  Tell([](OutputWatcher* w) { w->OnOutputsChanged(); });
}

void Outputs::Geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                       const char*, int32_t transform) {
  auto* r = static_cast<Record*>(data);
  r->GeometryAt = {x, y};
  r->Transform = transform;
}

void Outputs::Mode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
  auto* r = static_cast<Record*>(data);
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  r->ModeW = w;
  r->ModeH = h;
}

void Outputs::Done(void* data, wl_output*) {
  auto* r = static_cast<Record*>(data);
  r->Owner->Apply(*r);
}

void Outputs::Scale(void* data, wl_output*, int32_t factor) {
  static_cast<Record*>(data)->ScaleFactor = factor;
}

void Outputs::Name(void* data, wl_output*, const char* name) {
  static_cast<Record*>(data)->WlName = name ? name : "";
}

void Outputs::LogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  static_cast<Record*>(data)->LogicalAt = {x, y};
}

void Outputs::LogicalSize(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
  auto* r = static_cast<Record*>(data);
  r->LogicalW = w;
  r->LogicalH = h;
}

// Version 3 sends no such done: wl_output's covers both.
void Outputs::XdgDone(void* data, zxdg_output_v1*) {
  auto* r = static_cast<Record*>(data);
  r->Owner->Apply(*r);
}

void Outputs::XdgName(void* data, zxdg_output_v1*, const char* name) {
  static_cast<Record*>(data)->XdgName = name ? name : "";
}

}  // namespace os::wayland
