// The top-level window of the Wayland back end (Window.cpp) and what a popup needs
// of the window it belongs to.
#pragma once

#include <memory>

#include "os/Os.h"
#include "os/wayland/Display.h"
#include "os/wayland/SurfaceScale.h"

namespace os::wayland {

std::unique_ptr<os::Window> CreateTopLevel(Display& d, os::WindowListener& listener);

// A window of ours, as a popup's parent sees it.
class PopupParent {
 public:
  virtual ~PopupParent() = default;
  // The role object a popup attaches to: one of the two is set while the window
  // is mapped; false while it is not.
  virtual bool ParentRole(xdg_surface*& xdg, zwlr_layer_surface_v1*& layer) = 0;
  // Where the window's top-left is on the screen, as far as we know it.
  virtual os::Point Origin() const = 0;
  // The scale its surface shows at: a popup of it is drawn at the same.
  virtual ScaleChoice SurfaceScale() const = 0;
  // The keyboard for the popup's keys, where the window has to ask for it (a layer
  // surface takes no keys unless it says so).
  virtual void WantKeyboard(bool /*on*/) {}
};

}  // namespace os::wayland
