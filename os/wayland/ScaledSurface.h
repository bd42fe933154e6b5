// A surface's scale as the compositor tells it (Wayland back end): the outputs the
// surface is on (wl_surface.enter and leave, each output's integer scale) and the
// compositor's preferred fractional scale, and the buffer scale or viewport that
// shows a buffer of device pixels at the surface's size.
#pragma once

#include <functional>
#include <vector>

#include "os/wayland/Display.h"
#include "os/wayland/SurfaceScale.h"

namespace os::wayland {

// In 120ths, the scale of the output `on`, or the largest of them all without one:
// what a surface going there is shown at until the compositor tells.
uint32_t GuessScale(const Output* on, const Outputs& all);

class ScaledSurface final : public OutputWatcher {
 public:
  explicit ScaledSurface(Display& d) : d_(d) {}
  ScaledSurface(const ScaledSurface&) = delete;
  ScaledSurface& operator=(const ScaledSurface&) = delete;
  ~ScaledSurface() override { Stop(); }

  // Starts with a new surface, before its first commit. With `changed`, follows
  // what the compositor tells of its scale, and calls `changed` (from inside the
  // dispatch) whenever Choice may have changed; without, the surface is shown at
  // the scale its owner gives (Prepare) and nothing more is asked.
  void Start(wl_surface* s, std::function<void()> changed = {});
  // Before the surface is destroyed: what was told of it is forgotten.
  void Stop();

  // The scale for the surface now; `guess120` (in 120ths: the scale of the output
  // it goes on) while the compositor has told nothing.
  ScaleChoice Choice(uint32_t guess120) const;

  // Before a buffer of ToDevice(w, c.Scale) x ToDevice(h, c.Scale) is attached and
  // committed: the buffer scale, or the viewport, that shows it at w x h units.
  // Sends only what differs from the last commit's.
  void Prepare(const ScaleChoice& c, int w, int h);

  // OutputWatcher
  void OnOutputGone(const Output& gone) override;
  void OnOutputsChanged() override;

 private:
  void Changed() {
    if (changed_) changed_();
  }
  static void Enter(void* data, wl_surface*, wl_output* o);
  static void Leave(void* data, wl_surface*, wl_output* o);
  static void Preferred(void* data, wp_fractional_scale_v1*, uint32_t scale);

  Display& d_;
  wl_surface* surface_ = nullptr;
  std::function<void()> changed_;
  std::vector<wl_output*> entered_;
  wp_fractional_scale_v1* fractional_ = nullptr;
  uint32_t preferred_ = 0;  // in 120ths; 0: not told
  wp_viewport* viewport_ = nullptr;
  // As last sent for the surface.
  int bufferScale_ = 1;
  int destinationW_ = -1, destinationH_ = -1;  // -1: none
};

}  // namespace os::wayland
