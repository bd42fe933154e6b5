// The one owner of the Wayland connection in the Wayland back end: the globals,
// the seat's pointer and keyboard, and the table that routes their events to our
// surfaces. The display is one source of the Linux event loop.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "os/Os.h"
#include "os/wayland/Client.h"
#include "os/wayland/Outputs.h"
#include "relative-pointer-unstable-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"
// The layer shell names an argument "namespace", a keyword in C++.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace os::wayland {

// One of our surfaces, as the seat and the loop see it.
class Surface {
 public:
  virtual ~Surface() = default;
  virtual void OnPointerEnter(os::Point /*local*/) {}
  virtual void OnPointerLeave() {}
  virtual void OnPointerMotion(uint32_t time, os::Point local) = 0;
  virtual void OnPointerButton(uint32_t time, os::Button button, bool pressed) = 0;
  // How far the pointer moved on the screen, where the compositor tells (relative
  // pointer protocol), to the surface the pointer is over or held on.
  virtual void OnPointerDelta(double /*dx*/, double /*dy*/) {}
  virtual void OnKey(uint32_t /*keysym*/) {}  // presses only
  // Device pixels per surface unit: the pointer's arrow over it is drawn at as many.
  virtual double Scale() const { return 1; }
  // Runs before the loop waits: commits what changed since.
  virtual void Flush() {}
};

class Display {
 public:
  // Connects to $WAYLAND_DISPLAY (or wayland-0) and reads the globals; throws
  // std::runtime_error with a one-line reason when that fails or the compositor
  // lacks what every surface needs (wl_compositor, wl_shm, xdg_wm_base).
  static Display& Open();
  // The connection, once Open succeeded; null before.
  static Display* Current();
  // Ends the connection (the back end was not chosen); Open may connect again.
  static void Close();

  wl_display* Wl() const { return display_; }
  wl_compositor* Compositor() const { return compositor_; }
  wl_shm* Shm() const { return shm_; }
  xdg_wm_base* WmBase() const { return wmBase_; }
  zwlr_layer_shell_v1* LayerShell() const { return layerShell_; }
  // The viewporter and the fractional scale manager, both or neither: a fractional
  // scale is of use only with a viewport to show it. Bound on first use, so that a
  // compositor that offers only one of them hears no more from us than before.
  bool FractionalScales();
  wp_viewporter* Viewporter() { return FractionalScales() ? viewporter_ : nullptr; }
  wp_fractional_scale_manager_v1* FractionalScaleManager() {
    return FractionalScales() ? fractionalScale_ : nullptr;
  }
  wl_seat* Seat() const { return seat_; }
  Outputs& AllOutputs() { return outputs_; }
  // Whether OnPointerDelta reports the pointer's moves.
  bool PointerDeltas() const { return relative_ != nullptr; }

  void Watch(wl_surface* s, Surface* handler);
  void Unwatch(wl_surface* s);

  // The latest button press on one of our surfaces, while it is fresh enough for a
  // popup's grab (held, or released less than a second ago); 0 when there is none.
  uint32_t GrabSerial() const;
  wl_surface* PressSurface() const { return pressSurface_; }
  uint32_t PressSerial() const { return pressSerial_; }
  Surface* HandlerOf(wl_surface* s) const;
  // Where the pointer was last seen over one of our surfaces, in its coordinates.
  wl_surface* PointerSurface() const { return pointerSurface_; }
  os::Point PointerAt() const { return pointerAt_; }
  bool PointerSeen() const { return pointerSeen_; }
  unsigned Modifiers() const { return modifiers_; }  // ShiftKey | CtrlKey | AltKey
  // Where key presses go while set (an open menu), whichever of our surfaces has
  // the keyboard; null: to the surface that has it.
  void SetKeyTarget(Surface* s) { keyTarget_ = s; }
  unsigned Buttons() const { return buttons_; }  // LeftHeld | RightHeld | MiddleHeld

  // Makes the display one of the loop's sources, once.
  void Serve();
  void Flush() { wl_display_flush(display_); }

 private:
  Display() = default;
  void Connect();
  void Disconnect();
  void SetCapabilities(uint32_t caps);
  void SetCursor(uint32_t serial, double scale);

  static void Global(void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t version);
  static void GlobalRemove(void* data, wl_registry*, uint32_t name);
  static void Capabilities(void* data, wl_seat*, uint32_t caps);
  static void SeatName(void*, wl_seat*, const char*) {}
  static void Ping(void*, xdg_wm_base* b, uint32_t serial) { xdg_wm_base_pong(b, serial); }

  static void PointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* s, wl_fixed_t x,
                           wl_fixed_t y);
  static void PointerLeave(void* data, wl_pointer*, uint32_t serial, wl_surface* s);
  static void PointerMotion(void* data, wl_pointer*, uint32_t time, wl_fixed_t x, wl_fixed_t y);
  static void PointerButton(void* data, wl_pointer*, uint32_t serial, uint32_t time, uint32_t button,
                            uint32_t state);
  static void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
  static void RelativeMotion(void* data, zwp_relative_pointer_v1*, uint32_t, uint32_t, wl_fixed_t dx,
                             wl_fixed_t dy, wl_fixed_t, wl_fixed_t);

  static void Keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size);
  static void KeyEnter(void* data, wl_keyboard*, uint32_t, wl_surface* s, wl_array*);
  static void KeyLeave(void* data, wl_keyboard*, uint32_t, wl_surface* s);
  static void Key(void* data, wl_keyboard*, uint32_t serial, uint32_t time, uint32_t key, uint32_t state);
  static void KeyModifiers(void* data, wl_keyboard*, uint32_t serial, uint32_t depressed, uint32_t latched,
                           uint32_t locked, uint32_t group);
  static void RepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  xdg_wm_base* wmBase_ = nullptr;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  wp_fractional_scale_manager_v1* fractionalScale_ = nullptr;
  uint32_t viewporterGlobal_ = 0, fractionalScaleGlobal_ = 0;  // their registry names, 0: not offered
  Outputs outputs_;
  wl_seat* seat_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  zwp_relative_pointer_manager_v1* relativeManager_ = nullptr;
  zwp_relative_pointer_v1* relative_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  // The arrow at each integer scale asked for; a null surface where
  // libwayland-cursor or the theme is missing.
  struct Arrow {
    int Scale = 1;
    wl_surface* Surface = nullptr;
    int32_t HotX = 0, HotY = 0;
  };
  std::vector<Arrow> arrows_;
  int source_ = 0;
  bool prepared_ = false;  // between prepare_read and read_events or cancel_read

  std::unordered_map<wl_surface*, Surface*> surfaces_;
  wl_surface* pointerSurface_ = nullptr;
  os::Point pointerAt_;
  bool pointerSeen_ = false;
  wl_surface* pressSurface_ = nullptr;
  uint32_t pressSerial_ = 0;
  int64_t releasedAtMs_ = -1;  // -1: still held
  unsigned buttons_ = 0;
  wl_surface* keyboardSurface_ = nullptr;
  Surface* keyTarget_ = nullptr;
  unsigned modifiers_ = 0;

  const Xkb* xkb_ = nullptr;
  xkb_context* xkbContext_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* xkbState_ = nullptr;
};

}  // namespace os::wayland
