/*
 * Follows which outputs a surface is on and the compositor's preferred fractional scale, and turns
 * them into a ScaleChoice and into the buffer scale or viewport sent before a commit. Start hooks
 * the surface's enter and leave, the fractional-scale object and the outputs' changes, each with
 * this object as its data. Every event that may alter Choice calls the owner's callback, which
 * then reads Choice and calls Prepare. Start calls Stop first, so one object can be reused across
 * surfaces.
 */
#include "os/wayland/ScaledSurface.h"

#include <algorithm>
#include <cmath>

namespace os::wayland {

// Without `on`, takes the largest known scale, never below 1; e.g. a largest of 1.5 gives
// lround(180) = 180, and no known outputs gives 120.
uint32_t GuessScale(const Output* on, const Outputs& all) {
  double scale = 1;
  if (on) {
    scale = on->Monitor.Scale;
  } else {
    for (const Output* o : all.Known()) scale = std::max(scale, o->Monitor.Scale);
  }
  return uint32_t(std::lround(scale * 120));
}

void ScaledSurface::Start(wl_surface* s, std::function<void()> changed) {
  Stop();
  surface_ = s;
  changed_ = std::move(changed);
  // Without a callback nothing is heard: entered_ stays empty and preferred_ 0, so Choice always
  // returns the guess.
  if (!changed_) return;
  static const wl_surface_listener surfaceListener{&Enter, &Leave};
  wl_surface_add_listener(s, &surfaceListener, this);
  if (wp_fractional_scale_manager_v1* m = d_.FractionalScaleManager()) {
    fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(m, s);
    static const wp_fractional_scale_v1_listener listener{&Preferred};
    wp_fractional_scale_v1_add_listener(fractional_, &listener, this);
  }
  d_.AllOutputs().Watch(this);
}

void ScaledSurface::Stop() {
  if (!surface_) return;
  d_.AllOutputs().Unwatch(this);
  if (fractional_) wp_fractional_scale_v1_destroy(fractional_);
  if (viewport_) wp_viewport_destroy(viewport_);
  fractional_ = nullptr;
  viewport_ = nullptr;
  surface_ = nullptr;
  changed_ = nullptr;
  entered_.clear();
  preferred_ = 0;
  bufferScale_ = 1;
  destinationW_ = destinationH_ = -1;
}

ScaleChoice ScaledSurface::Choice(uint32_t guess120) const {
  std::vector<int> scales;
  // With a fractional-scale object, entered outputs are left out, so the guess holds until the
  // preferred scale arrives.
  if (!fractional_) {  // else the preferred scale speaks for the outputs
    for (wl_output* o : entered_)
      if (const Output* out = d_.AllOutputs().Find(o)) scales.push_back(out->BufferScale);
  }
  return ChooseScale(scales, guess120, preferred_);
}

void ScaledSurface::Prepare(const ScaleChoice& c, int w, int h) {
  if (!surface_) return;
  // A viewport carries the fraction: the buffer stays at scale 1 and the destination sets its size
  // in units.
  const int scale = c.Viewport ? 1 : c.BufferScale;
  if (c.Viewport && !viewport_) {
    wp_viewporter* v = d_.Viewporter();
    if (!v) return;  // a fractional scale only comes from a compositor that has it
    viewport_ = wp_viewporter_get_viewport(v, surface_);
  }
  if (c.Viewport && (w != destinationW_ || h != destinationH_)) {
    wp_viewport_set_destination(viewport_, w, h);
    destinationW_ = w;
    destinationH_ = h;
  } else if (!c.Viewport && viewport_ && destinationW_ != -1) {
    wp_viewport_set_destination(viewport_, -1, -1);
    destinationW_ = destinationH_ = -1;
  }
  if (scale != bufferScale_) {
    wl_surface_set_buffer_scale(surface_, scale);
    bufferScale_ = scale;
  }
}

void ScaledSurface::OnOutputGone(const Output& gone) {
  if (std::erase(entered_, gone.Wl)) Changed();
}

void ScaledSurface::OnOutputsChanged() {
  Changed();  // an output it is on may have a new scale
}

void ScaledSurface::Enter(void* data, wl_surface*, wl_output* o) {
  auto* s = static_cast<ScaledSurface*>(data);
  // A repeated enter is ignored, so one leave removes the output.
  if (std::find(s->entered_.begin(), s->entered_.end(), o) != s->entered_.end()) return;
  s->entered_.push_back(o);
  s->Changed();
}

void ScaledSurface::Leave(void* data, wl_surface*, wl_output* o) {
  auto* s = static_cast<ScaledSurface*>(data);
  if (std::erase(s->entered_, o)) s->Changed();
}

void ScaledSurface::Preferred(void* data, wp_fractional_scale_v1*, uint32_t scale) {
  auto* s = static_cast<ScaledSurface*>(data);
  if (scale == s->preferred_) return;
  s->preferred_ = scale;
  s->Changed();
}

}  // namespace os::wayland
