// The Wayland connection and the seat of the Wayland back end.
// Supports: one seat with a pointer (buttons 1-3, motion, enter and leave, the
// arrow cursor through libwayland-cursor where it is installed, at the scale of
// the surface it is over) and a keyboard (an xkb keymap; key presses, Shift, Ctrl
// and Alt), wl_compositor 4, wl_shm, xdg_wm_base, the outputs (Outputs.cpp) and,
// where offered, the layer shell, the viewporter and fractional scales.
// Does not: the wheel and pointer frames, touch, several seats, key repeat, reconnect
// after the compositor goes away (the loop sees the connection end, and the program
// ends with one line naming the compositor, or the interface and code of the
// protocol error it ended it for).
#include "os/wayland/Display.h"

#include <dlfcn.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "os/posix/EventLoop.h"
#include "os/wayland/Keymap.h"

namespace os::wayland {

namespace {

constexpr uint32_t kBtnLeft = 0x110, kBtnRight = 0x111, kBtnMiddle = 0x112;  // linux/input-event-codes.h
constexpr int64_t kGrabFreshMs = 1000;

Display* current = nullptr;

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

os::Point Local(wl_fixed_t x, wl_fixed_t y) {
  return {int(wl_fixed_to_double(x)), int(wl_fixed_to_double(y))};
}

// The compositor's name as libwayland finds it.
std::string CompositorName() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name && *name ? name : "wayland-0";
}

// libwayland logs the protocol error that ends a connection ("xdg_surface@12:
// error 3: ..."): that one is kept for the one line the program ends with; its
// other messages go to stderr as they would without us.
std::string protocolErrorText;
void OnLibwaylandLog(const char* format, va_list args) {
  if (std::strcmp(format, "%s@%u: error %d: %s\n") != 0 &&
      std::strcmp(format, "[destroyed object]: error %d: %s\n") != 0) {
    std::vfprintf(stderr, format, args);
    return;
  }
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  protocolErrorText = text;
  if (!protocolErrorText.empty() && protocolErrorText.back() == '\n') protocolErrorText.pop_back();
}

// Why the connection ended, in one line.
std::string EndedMessage(wl_display* d) {
  if (wl_display_get_error(d) != EPROTO)
    return "lost the connection to the Wayland compositor " + CompositorName();
  const std::string ended = "the Wayland compositor " + CompositorName() + " ended the connection: ";
  if (!protocolErrorText.empty()) return ended + protocolErrorText;
  const wl_interface* iface = nullptr;
  uint32_t id = 0;
  const uint32_t code = wl_display_get_protocol_error(d, &iface, &id);
  return ended + (iface ? iface->name + std::string("@") + std::to_string(id) : "an object") + ": error " +
         std::to_string(code);
}

}  // namespace

Display& Display::Open() {
  if (current) return *current;
  auto* d = new Display();
  try {
    d->Connect();
  } catch (...) {
    d->Disconnect();
    delete d;
    throw;
  }
  current = d;  // never destroyed while chosen: windows and timers may outlive static destruction
  return *d;
}

Display* Display::Current() {
  return current;
}

void Display::Close() {
  if (!current) return;
  current->Disconnect();
  delete current;
  current = nullptr;
}

void Display::Connect() {
  std::string why;
  if (!LoadClient(why)) throw std::runtime_error(why);
  const std::string shown = CompositorName();
  wl_log_set_handler_client(&OnLibwaylandLog);
  display_ = wl_display_connect(nullptr);
  if (!display_) throw std::runtime_error("cannot connect to the Wayland display \"" + shown + "\"");
  static const wl_registry_listener registryListener{&Global, &GlobalRemove};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &registryListener, this);
  // The globals, then what binding the seat announced (its capabilities).
  if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0)
    throw std::runtime_error("the Wayland display \"" + shown + "\" closed the connection");
  const char* lacking = !compositor_ ? "wl_compositor 4"
                        : !shm_      ? "wl_shm"
                        : !wmBase_   ? "xdg_wm_base"
                                     : nullptr;
  if (lacking) throw std::runtime_error("the Wayland compositor offers no " + std::string(lacking));
}

void Display::Disconnect() {
  if (source_) posix::RemoveSource(source_);
  source_ = 0;
  if (xkbState_) xkb_->xkb_state_unref(xkbState_);
  if (keymap_) xkb_->xkb_keymap_unref(keymap_);
  if (xkbContext_) xkb_->xkb_context_unref(xkbContext_);
  xkbState_ = nullptr;
  keymap_ = nullptr;
  xkbContext_ = nullptr;
  if (display_) wl_display_disconnect(display_);  // frees every proxy's memory with it
  display_ = nullptr;
}

void Display::Global(void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
  auto* d = static_cast<Display*>(data);
  auto bind = [&](const wl_interface* i, uint32_t want) {
    return wl_registry_bind(r, name, i, std::min(version, want));
  };
  if (std::strcmp(iface, wl_compositor_interface.name) == 0 && version >= 4) {
    d->compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (std::strcmp(iface, wl_shm_interface.name) == 0) {
    d->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (std::strcmp(iface, xdg_wm_base_interface.name) == 0) {
    d->wmBase_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
    static const xdg_wm_base_listener listener{&Ping};
    xdg_wm_base_add_listener(d->wmBase_, &listener, d);
  } else if (std::strcmp(iface, zwlr_layer_shell_v1_interface.name) == 0) {
    d->layerShell_ = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
  } else if (std::strcmp(iface, wp_viewporter_interface.name) == 0) {
    d->viewporterGlobal_ = name;
    if (d->fractionalScaleGlobal_) d->outputs_.OfferFractional();
  } else if (std::strcmp(iface, wp_fractional_scale_manager_v1_interface.name) == 0) {
    d->fractionalScaleGlobal_ = name;
    if (d->viewporterGlobal_) d->outputs_.OfferFractional();
  } else if (std::strcmp(iface, zwp_relative_pointer_manager_v1_interface.name) == 0) {
    d->relativeManager_ =
        static_cast<zwp_relative_pointer_manager_v1*>(bind(&zwp_relative_pointer_manager_v1_interface, 1));
  } else if (std::strcmp(iface, wl_output_interface.name) == 0) {
    d->outputs_.Add(r, name, version);
  } else if (std::strcmp(iface, zxdg_output_manager_v1_interface.name) == 0) {
    d->outputs_.SetManager(r, name, version);
  } else if (std::strcmp(iface, wl_seat_interface.name) == 0 && !d->seat_) {
    // Version 4: no pointer frames or axis sources, which we would only ignore.
    d->seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 4));
    static const wl_seat_listener listener{&Capabilities, &SeatName};
    wl_seat_add_listener(d->seat_, &listener, d);
  }
}

bool Display::FractionalScales() {
  if (!viewporterGlobal_ || !fractionalScaleGlobal_) return false;
  if (!viewporter_) {
    viewporter_ = static_cast<wp_viewporter*>(
        wl_registry_bind(registry_, viewporterGlobal_, &wp_viewporter_interface, 1));
    fractionalScale_ = static_cast<wp_fractional_scale_manager_v1*>(
        wl_registry_bind(registry_, fractionalScaleGlobal_, &wp_fractional_scale_manager_v1_interface, 1));
  }
  return true;
}

void Display::GlobalRemove(void* data, wl_registry*, uint32_t name) {
  static_cast<Display*>(data)->outputs_.Remove(name);
}

void Display::Capabilities(void* data, wl_seat*, uint32_t caps) {
  static_cast<Display*>(data)->SetCapabilities(caps);
}

void Display::SetCapabilities(uint32_t caps) {
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer_) {
    static const wl_pointer_listener listener{&PointerEnter, &PointerLeave, &PointerMotion, &PointerButton,
                                              &PointerAxis};
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &listener, this);
    if (relativeManager_) {
      static const zwp_relative_pointer_v1_listener relativeListener{&RelativeMotion};
      relative_ = zwp_relative_pointer_manager_v1_get_relative_pointer(relativeManager_, pointer_);
      zwp_relative_pointer_v1_add_listener(relative_, &relativeListener, this);
    }
  } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && pointer_) {
    if (relative_) zwp_relative_pointer_v1_destroy(relative_);
    relative_ = nullptr;
    wl_pointer_release(pointer_);
    pointer_ = nullptr;
    // Whatever was held is lost with it: no release will come.
    buttons_ = 0;
    if (Surface* h = HandlerOf(pointerSurface_)) h->OnPointerLeave();
    pointerSurface_ = nullptr;
  }
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
    xkb_ = LoadXkb();
    if (!xkb_) return;  // no keymap to read keys with
    static const wl_keyboard_listener listener{&Keymap, &KeyEnter,     &KeyLeave,
                                               &Key,    &KeyModifiers, &RepeatInfo};
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &listener, this);
  } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_) {
    wl_keyboard_release(keyboard_);
    keyboard_ = nullptr;
    keyboardSurface_ = nullptr;
  }
}

void Display::Watch(wl_surface* s, Surface* handler) {
  surfaces_[s] = handler;
}

void Display::Unwatch(wl_surface* s) {
  surfaces_.erase(s);
  if (pointerSurface_ == s) pointerSurface_ = nullptr;
  if (pressSurface_ == s) pressSurface_ = nullptr, pressSerial_ = 0;
  if (keyboardSurface_ == s) keyboardSurface_ = nullptr;
}

Surface* Display::HandlerOf(wl_surface* s) const {
  auto it = surfaces_.find(s);
  return it == surfaces_.end() ? nullptr : it->second;
}

uint32_t Display::GrabSerial() const {
  if (!pressSurface_ || !pressSerial_) return 0;
  if (releasedAtMs_ >= 0 && NowMs() - releasedAtMs_ > kGrabFreshMs) return 0;
  return pressSerial_;
}

// The arrow from the user's cursor theme (XCURSOR_THEME, XCURSOR_SIZE), or
// libwayland-cursor's own, at the surface's scale rounded up (the theme loaded at
// that many times the size, where its image divides by it; else the arrow of scale
// 1); loaded on the first enter at that scale. Without it the pointer keeps
// whatever the compositor showed.
void Display::SetCursor(uint32_t serial, double surfaceScale) {
  const int scale = std::clamp(int(std::ceil(surfaceScale)), 1, 8);
  auto arrow =
      std::find_if(arrows_.begin(), arrows_.end(), [scale](const Arrow& a) { return a.Scale == scale; });
  if (arrow == arrows_.end()) {
    static void* lib = dlopen("libwayland-cursor.so.0", RTLD_NOW | RTLD_LOCAL);
    auto load =
        reinterpret_cast<decltype(&wl_cursor_theme_load)>(lib ? dlsym(lib, "wl_cursor_theme_load") : nullptr);
    auto get = reinterpret_cast<decltype(&wl_cursor_theme_get_cursor)>(
        lib ? dlsym(lib, "wl_cursor_theme_get_cursor") : nullptr);
    auto buffer = reinterpret_cast<decltype(&wl_cursor_image_get_buffer)>(
        lib ? dlsym(lib, "wl_cursor_image_get_buffer") : nullptr);
    const char* sizeEnv = std::getenv("XCURSOR_SIZE");
    const int size = sizeEnv && std::atoi(sizeEnv) > 0 ? std::min(std::atoi(sizeEnv), 256) : 24;
    // Kept for the process's life, they own the buffers: a list never destroyed, so
    // that they stay reachable after static destruction too (no leak to a checker).
    static auto* themes = new std::vector<wl_cursor_theme*>();
    wl_cursor_theme* theme =
        load && get && buffer ? load(std::getenv("XCURSOR_THEME"), size * scale, shm_) : nullptr;
    if (theme) themes->push_back(theme);
    wl_cursor* cursor = theme ? get(theme, "left_ptr") : nullptr;
    if (!cursor && theme) cursor = get(theme, "default");
    Arrow a;
    a.Scale = scale;
    wl_cursor_image* image = cursor && cursor->image_count > 0 ? cursor->images[0] : nullptr;
    // A buffer scale must divide the buffer's size.
    if (image && (image->width % unsigned(scale) != 0 || image->height % unsigned(scale) != 0))
      image = nullptr;
    if (wl_buffer* b = image ? buffer(image) : nullptr) {
      a.Surface = wl_compositor_create_surface(compositor_);
      if (scale != 1) wl_surface_set_buffer_scale(a.Surface, scale);
      wl_surface_attach(a.Surface, b, 0, 0);
      wl_surface_damage_buffer(a.Surface, 0, 0, int32_t(image->width), int32_t(image->height));
      wl_surface_commit(a.Surface);
      a.HotX = int32_t(image->hotspot_x) / scale;
      a.HotY = int32_t(image->hotspot_y) / scale;
    }
    if (!a.Surface && scale != 1) {
      SetCursor(serial, 1);  // the arrow of scale 1, enlarged by the compositor, from now on
      const Arrow& one =
          *std::find_if(arrows_.begin(), arrows_.end(), [](const Arrow& o) { return o.Scale == 1; });
      arrows_.push_back({scale, one.Surface, one.HotX, one.HotY});
      return;
    }
    arrows_.push_back(a);
    arrow = arrows_.end() - 1;
  }
  if (arrow->Surface && pointer_)
    wl_pointer_set_cursor(pointer_, serial, arrow->Surface, arrow->HotX, arrow->HotY);
}

void Display::PointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* s, wl_fixed_t x,
                           wl_fixed_t y) {
  auto* d = static_cast<Display*>(data);
  if (Surface* h = d->HandlerOf(s)) d->SetCursor(serial, h->Scale());
  d->pointerSurface_ = s;
  d->pointerAt_ = Local(x, y);
  d->pointerSeen_ = true;
  if (Surface* h = d->HandlerOf(s)) h->OnPointerEnter(d->pointerAt_);
}

void Display::PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface* s) {
  auto* d = static_cast<Display*>(data);
  if (d->pointerSurface_ == s) d->pointerSurface_ = nullptr;
  // The buttons' releases go where the pointer is now; an enter tells of none held.
  d->buttons_ = 0;
  if (Surface* h = d->HandlerOf(s)) h->OnPointerLeave();
}

void Display::PointerMotion(void* data, wl_pointer*, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
  auto* d = static_cast<Display*>(data);
  d->pointerAt_ = Local(x, y);
  if (Surface* h = d->HandlerOf(d->pointerSurface_)) h->OnPointerMotion(time, d->pointerAt_);
}

void Display::RelativeMotion(void* data, zwp_relative_pointer_v1*, uint32_t, uint32_t, wl_fixed_t dx,
                             wl_fixed_t dy, wl_fixed_t, wl_fixed_t) {
  auto* d = static_cast<Display*>(data);
  if (Surface* h = d->HandlerOf(d->pointerSurface_))
    h->OnPointerDelta(wl_fixed_to_double(dx), wl_fixed_to_double(dy));
}

void Display::PointerButton(void* data, wl_pointer*, uint32_t serial, uint32_t time, uint32_t button,
                            uint32_t state) {
  auto* d = static_cast<Display*>(data);
  os::Button b;
  unsigned held;
  switch (button) {
    case kBtnLeft:
      b = os::Button::Left, held = os::LeftHeld;
      break;
    case kBtnRight:
      b = os::Button::Right, held = os::RightHeld;
      break;
    case kBtnMiddle:
      b = os::Button::Middle, held = os::MiddleHeld;
      break;
    default:
      return;  // side buttons
  }
  const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
  if (pressed) {
    d->buttons_ |= held;
    d->pressSurface_ = d->pointerSurface_;
    d->pressSerial_ = serial;
    d->releasedAtMs_ = -1;
  } else {
    d->buttons_ &= ~held;
    if (!d->buttons_) d->releasedAtMs_ = NowMs();
  }
  if (Surface* h = d->HandlerOf(d->pointerSurface_)) h->OnPointerButton(time, b, pressed);
}

void Display::Keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto* d = static_cast<Display*>(data);
  const KeymapText text(fd, format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 ? size : 0);
  close(fd);
  if (text.Text().empty()) return;
  const Xkb& x = *d->xkb_;
  if (!d->xkbContext_) d->xkbContext_ = x.xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap =
      d->xkbContext_ ? x.xkb_keymap_new_from_buffer(d->xkbContext_, text.Text().data(), text.Text().size(),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                     : nullptr;
  if (!keymap) return;
  if (d->xkbState_) x.xkb_state_unref(d->xkbState_);
  if (d->keymap_) x.xkb_keymap_unref(d->keymap_);
  d->keymap_ = keymap;
  d->xkbState_ = x.xkb_state_new(keymap);
}

void Display::KeyEnter(void* data, wl_keyboard*, uint32_t, wl_surface* s, wl_array*) {
  static_cast<Display*>(data)->keyboardSurface_ = s;
}

void Display::KeyLeave(void* data, wl_keyboard*, uint32_t, wl_surface* s) {
  auto* d = static_cast<Display*>(data);
  if (d->keyboardSurface_ == s) d->keyboardSurface_ = nullptr;
}

void Display::Key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  auto* d = static_cast<Display*>(data);
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED || !d->xkbState_) return;
  const uint32_t sym = d->xkb_->xkb_state_key_get_one_sym(d->xkbState_, key + 8);  // evdev to xkb codes
  if (Surface* h = d->keyTarget_ ? d->keyTarget_ : d->HandlerOf(d->keyboardSurface_)) h->OnKey(sym);
}

void Display::KeyModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                           uint32_t locked, uint32_t group) {
  auto* d = static_cast<Display*>(data);
  if (!d->xkbState_) return;
  const Xkb& x = *d->xkb_;
  x.xkb_state_update_mask(d->xkbState_, depressed, latched, locked, 0, 0, group);
  auto active = [&](const char* name) {
    return x.xkb_state_mod_name_is_active(d->xkbState_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  d->modifiers_ = (active(XKB_MOD_NAME_SHIFT) ? os::ShiftKey : 0u) |
                  (active(XKB_MOD_NAME_CTRL) ? os::CtrlKey : 0u) |
                  (active(XKB_MOD_NAME_ALT) ? os::AltKey : 0u);
}

void Display::Serve() {
  if (source_) return;
  // The read protocol libwayland asks of a poll loop: prepare (dispatching what is
  // queued until it succeeds), flush, poll, then read or cancel.
  source_ = posix::AddSource(posix::Source{
      wl_display_get_fd(display_),
      [this] {
        bool did = false;
        while (!(prepared_ = wl_display_prepare_read(display_) == 0)) {
          if (wl_display_dispatch_pending(display_) < 0) break;
          did = true;
        }
        // Frames first: the surfaces commit what was painted since the last turn.
        std::vector<Surface*> all;
        for (auto& [s, h] : surfaces_) all.push_back(h);
        for (Surface* h : all)
          if (std::find_if(surfaces_.begin(), surfaces_.end(), [h](auto& e) { return e.second == h; }) !=
              surfaces_.end())
            h->Flush();
        wl_display_flush(display_);
        return did;
      },
      [this](short revents) {
        if (prepared_ && (revents & (POLLIN | POLLERR | POLLHUP)))
          wl_display_read_events(display_);
        else if (prepared_)
          wl_display_cancel_read(display_);
        prepared_ = false;
        const int n = wl_display_dispatch_pending(display_);
        // Not thrown: this may run in a modal loop under a listener, inside libwayland.
        if (n < 0 || wl_display_get_error(display_)) {
          posix::EndWithFault(EndedMessage(display_));
          return false;
        }
        return n > 0;
      },
  });
}

}  // namespace os::wayland
