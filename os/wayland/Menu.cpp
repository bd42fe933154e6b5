// The popup menu on Wayland: an xdg_popup placed by an xdg_positioner at the point,
// painted as on X11 (os/menu/MenuLayout.h) and run modally on the Linux event loop.
// After a press on one of our windows it belongs to that window (through
// zwlr_layer_surface_v1.get_popup for a layer surface) and is grabbed with the
// press's serial. Opened without such a press (a tray host's call after a click on
// its icon), it belongs to a catcher: a transparent layer surface over the whole
// output that holds the point (the first output where none does), on the overlay
// layer, which takes the keyboard and closes the menu at a press outside it; so it
// shows while the form is hidden as well. Either way the compositor keeps the menu
// on its parent's output: flipped to the other side of the point where it would
// leave it, else slid along the edge. It is drawn at its parent's scale, in device
// pixels (the text at the scaled size), placed and sized in surface units.
// Supports: the pointer (highlight, choose on release), Up, Down, Home, End,
// Return, Space and Escape (wherever of our surfaces the keyboard is); dismissal
// by the compositor (a click elsewhere) or by a press on the catcher.
// Does not: open without a fresh press where the compositor has no layer shell (it
// returns 0 then); close the catcher's menu at a press on another output (the
// catcher covers one).

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <vector>

#include "os/Monitors.h"
#include "os/freetype/FreeTypeText.h"
#include "os/menu/MenuLayout.h"
#include "os/posix/EventLoop.h"
#include "os/wayland/Buffers.h"
#include "os/wayland/ScaledSurface.h"
#include "os/wayland/Services.h"
#include "os/wayland/Window.h"

namespace os::wayland {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOpen = -2;  // no result yet
constexpr auto kOpeningReleaseWindow = std::chrono::milliseconds(200);
constexpr auto kConfigureWithin = std::chrono::seconds(3);

class PopupMenu final : public Surface {
 public:
  PopupMenu(Display& d, std::span<const os::MenuItem> items)
      : d_(d), items_(items), buffers_(d), scaled_(d) {}
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;
  ~PopupMenu() override { Close(); }

  // Without a serial the popup has no grab: the caller closes it (Dismiss).
  int Run(PopupParent& parent, os::Point local, uint32_t serial);
  void Dismiss() {
    if (result_ == kOpen) result_ = -1;
  }

  void OnPointerMotion(uint32_t, os::Point p) override {
    int i = menu::HitTest(layout_, DevicePixelAt(p, scale_.Scale));
    if (i >= 0 && !menu::Selectable(items_[size_t(i)])) i = -1;
    if (i >= 0) movedIntoItem_ = true;
    SetHighlight(i);
  }
  void OnPointerEnter(os::Point p) override { OnPointerMotion(0, p); }
  double Scale() const override { return scale_.Scale; }
  void OnPointerLeave() override { SetHighlight(-1); }
  void OnPointerButton(uint32_t, os::Button, bool pressed) override;
  void OnKey(uint32_t sym) override;
  void Flush() override;

 private:
  void Close();
  void SetHighlight(int i) {
    if (i == highlight_) return;
    highlight_ = i;
    menu::Paint(pixels_.data(), layout_, items_, masks_, highlight_);
    dirty_ = true;
  }

  static void Configure(void* data, xdg_surface* s, uint32_t serial) {
    auto* m = static_cast<PopupMenu*>(data);
    xdg_surface_ack_configure(s, serial);
    m->configured_ = true;
    m->dirty_ = true;
  }
  static void PopupConfigure(void*, xdg_popup*, int32_t, int32_t, int32_t, int32_t) {}
  static void PopupDone(void* data, xdg_popup*) { static_cast<PopupMenu*>(data)->result_ = -1; }

  Display& d_;
  std::span<const os::MenuItem> items_;
  Buffers buffers_;
  ScaledSurface scaled_;
  ScaleChoice scale_;
  menu::Layout layout_;  // in device pixels
  os::Point units_;      // its size in surface units
  std::vector<os::TextMask> masks_;
  std::vector<uint32_t> pixels_;
  PopupParent* parent_ = nullptr;

  wl_surface* surface_ = nullptr;
  xdg_surface* xdg_ = nullptr;
  xdg_popup* popup_ = nullptr;
  bool configured_ = false;
  bool dirty_ = false;

  int highlight_ = -1;
  int result_ = kOpen;
  bool movedIntoItem_ = false;
  bool openingPress_ = false;  // a button was down when the menu opened
  Clock::time_point openedAt_;
};

int PopupMenu::Run(PopupParent& parent, os::Point local, uint32_t serial) {
  if (items_.empty()) return -1;
  xdg_surface* parentXdg = nullptr;
  zwlr_layer_surface_v1* parentLayer = nullptr;
  if (!parent.ParentRole(parentXdg, parentLayer)) return -1;

  scale_ = parent.SurfaceScale();
  // A failing engine throws before anything shows.
  layout_ = menu::Measure(os::freetype::Engine(), items_, masks_, scale_.Scale);
  units_ = menu::FitToUnits(layout_);
  pixels_.assign(size_t(layout_.Width) * size_t(layout_.Height), menu::kBackground);
  menu::Paint(pixels_.data(), layout_, items_, masks_, highlight_);

  surface_ = wl_compositor_create_surface(d_.Compositor());
  d_.Watch(surface_, this);
  scaled_.Start(surface_);
  xdg_ = xdg_wm_base_get_xdg_surface(d_.WmBase(), surface_);
  static const xdg_surface_listener surfaceListener{&Configure};
  xdg_surface_add_listener(xdg_, &surfaceListener, this);
  // Right and down from the point; flipped, else slid, where the parent's output
  // ends, as on X11.
  xdg_positioner* pos = xdg_wm_base_create_positioner(d_.WmBase());
  xdg_positioner_set_size(pos, units_.X, units_.Y);
  xdg_positioner_set_anchor_rect(pos, local.X, local.Y, 1, 1);
  xdg_positioner_set_anchor(pos, XDG_POSITIONER_ANCHOR_TOP_LEFT);
  xdg_positioner_set_gravity(pos, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
  xdg_positioner_set_constraint_adjustment(
      pos, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y |
               XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
  popup_ = xdg_surface_get_popup(xdg_, parentLayer ? nullptr : parentXdg, pos);
  xdg_positioner_destroy(pos);
  static const xdg_popup_listener popupListener{&PopupConfigure, &PopupDone};
  xdg_popup_add_listener(popup_, &popupListener, this);
  if (parentLayer) zwlr_layer_surface_v1_get_popup(parentLayer, popup_);
  // The keyboard first: a compositor moves no focus while a popup's grab holds it
  // (wlroots).
  parent_ = &parent;
  parent.WantKeyboard(true);
  d_.SetKeyTarget(this);  // the keyboard stays with the parent: its keys are ours
  if (serial) xdg_popup_grab(popup_, d_.Seat(), serial);
  wl_surface_commit(surface_);
  d_.Flush();

  openingPress_ = (d_.Buttons() & (os::LeftHeld | os::RightHeld | os::MiddleHeld)) != 0;
  openedAt_ = Clock::now();
  const auto configureBy = openedAt_ + kConfigureWithin;
  while (result_ == kOpen) {
    if (posix::Quitting()) {
      result_ = -1;  // the program is ending: a command chosen elsewhere ended it
      break;
    }
    if (!configured_ && Clock::now() >= configureBy) {
      result_ = -1;  // a compositor that never shows it must not hang the program
      break;
    }
    posix::WaitAndDispatchOnce(configured_ ? -1 : 100);
  }
  const int chosen = result_;
  Close();
  return chosen;
}

void PopupMenu::OnPointerButton(uint32_t, os::Button, bool pressed) {
  if (result_ != kOpen || pressed) return;
  const bool opening = openingPress_;
  openingPress_ = false;
  const int i = menu::HitTest(layout_, DevicePixelAt(d_.PointerAt(), scale_.Scale));
  if (i < 0 || !menu::Selectable(items_[size_t(i)])) return;
  // The release of the press that opened the menu, with the pointer not yet moved
  // onto an item: a click leaves the menu open.
  if (opening && !movedIntoItem_ && Clock::now() - openedAt_ < kOpeningReleaseWindow) return;
  result_ = i;
}

void PopupMenu::OnKey(uint32_t sym) {
  if (result_ != kOpen) return;
  const menu::KeyResult r = menu::OnKey(items_, highlight_, sym);
  if (r.Choice)
    result_ = *r.Choice;
  else
    SetHighlight(r.Highlight);
}

void PopupMenu::Flush() {
  if (!surface_ || !configured_ || !dirty_) return;
  Buffers::Buffer* b = buffers_.Free(layout_.Width, layout_.Height);
  if (!b) return;
  std::copy(pixels_.begin(), pixels_.end(), b->Pixels);
  scaled_.Prepare(scale_, units_.X, units_.Y);
  wl_surface_attach(surface_, b->Wl, 0, 0);
  wl_surface_damage_buffer(surface_, 0, 0, layout_.Width, layout_.Height);
  wl_surface_commit(surface_);
  b->Busy = true;
  dirty_ = false;
}

void PopupMenu::Close() {
  if (!surface_) return;
  d_.SetKeyTarget(nullptr);
  if (parent_) parent_->WantKeyboard(false);
  parent_ = nullptr;
  if (popup_) xdg_popup_destroy(popup_);
  if (xdg_) xdg_surface_destroy(xdg_);
  popup_ = nullptr;
  xdg_ = nullptr;
  d_.Unwatch(surface_);
  scaled_.Stop();
  wl_surface_destroy(surface_);
  surface_ = nullptr;
  buffers_.Reset();
  d_.Flush();
}

// The parent of a menu opened without a press of ours (see the top of the file).
class Catcher final : public Surface, public PopupParent {
 public:
  explicit Catcher(Display& d) : d_(d), buffers_(d), scaled_(d) {}
  Catcher(const Catcher&) = delete;
  Catcher& operator=(const Catcher&) = delete;
  ~Catcher() override;

  // Maps it over the output (null: the compositor's choice); false when the
  // compositor doesn't configure it in time or asks for a size it can't have.
  bool Open(const Output* on);
  void OnPress(std::function<void()> f) { onPress_ = std::move(f); }

  void OnPointerMotion(uint32_t, os::Point) override {}
  void OnPointerButton(uint32_t, os::Button, bool pressed) override {
    if (pressed && onPress_) onPress_();
  }

  bool ParentRole(xdg_surface*& xdg, zwlr_layer_surface_v1*& layer) override {
    xdg = nullptr;
    layer = layer_;
    return mapped_;
  }
  os::Point Origin() const override { return origin_; }
  ScaleChoice SurfaceScale() const override { return scaled_.Choice(guess_); }
  double Scale() const override { return SurfaceScale().Scale; }
  // A point of the layout in the catcher, where a popup's anchor must be.
  os::Point Local(os::Point p) const {
    return {std::clamp(p.X - origin_.X, 0, w_ - 1), std::clamp(p.Y - origin_.Y, 0, h_ - 1)};
  }

 private:
  static void Configure(void* data, zwlr_layer_surface_v1* l, uint32_t serial, uint32_t w, uint32_t h) {
    auto* c = static_cast<Catcher*>(data);
    zwlr_layer_surface_v1_ack_configure(l, serial);
    if (c->mapped_) return;  // the one frame it shows stays, whatever the size
    // Fully transparent: a fresh buffer's memory is zeros, never written. A size
    // no buffer can have is refused (a side past INT_MAX turns negative here).
    Buffers::Buffer* b =
        c->buffers_.Free(int(std::min<uint32_t>(w, INT_MAX)), int(std::min<uint32_t>(h, INT_MAX)));
    if (!b) {
      c->refused_ = true;
      return;
    }
    wl_surface_attach(c->surface_, b->Wl, 0, 0);
    wl_surface_damage_buffer(c->surface_, 0, 0, int32_t(w), int32_t(h));
    wl_surface_commit(c->surface_);
    b->Busy = true;  // the only frame it shows: the other buffer is never used
    c->w_ = int(w);
    c->h_ = int(h);
    c->mapped_ = true;
    // Its fractional scale, for the menu's, comes as it shows: by the time the
    // compositor answers a sync sent after this commit.
    if (c->d_.FractionalScaleManager()) {
      static const wl_callback_listener listener{&Synced};
      c->sync_ = wl_display_sync(c->d_.Wl());
      wl_callback_add_listener(c->sync_, &listener, c);
    }
  }
  static void Synced(void* data, wl_callback* cb, uint32_t) {
    wl_callback_destroy(cb);
    static_cast<Catcher*>(data)->sync_ = nullptr;
  }
  static void Closed(void* data, zwlr_layer_surface_v1*) {
    auto* c = static_cast<Catcher*>(data);
    c->mapped_ = false;
    if (c->onPress_) c->onPress_();  // the output went: so does the menu
  }

  Display& d_;
  Buffers buffers_;
  ScaledSurface scaled_;
  uint32_t guess_ = 120;  // its output's scale, in 120ths
  wl_surface* surface_ = nullptr;
  zwlr_layer_surface_v1* layer_ = nullptr;
  wl_callback* sync_ = nullptr;
  os::Point origin_;  // its output's top-left in the layout
  int w_ = 1, h_ = 1;
  bool mapped_ = false;
  bool refused_ = false;
  std::function<void()> onPress_;
};

bool Catcher::Open(const Output* on) {
  origin_ = on ? os::Point{on->Monitor.Bounds.Left, on->Monitor.Bounds.Top} : os::Point{};
  guess_ = GuessScale(on, d_.AllOutputs());
  surface_ = wl_compositor_create_surface(d_.Compositor());
  d_.Watch(surface_, this);
  scaled_.Start(surface_, [] {});  // its scale is read as the menu opens
  layer_ = zwlr_layer_shell_v1_get_layer_surface(d_.LayerShell(), surface_, on ? on->Wl : nullptr,
                                                 ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "Project1-menu");
  static const zwlr_layer_surface_v1_listener listener{&Configure, &Closed};
  zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
  zwlr_layer_surface_v1_set_anchor(
      layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                  ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_size(layer_, 0, 0);          // the output's size
  zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);  // over the panels too
  // Exclusive: the compositor hands it the keyboard as it maps, and back as it goes.
  zwlr_layer_surface_v1_set_keyboard_interactivity(layer_,
                                                   ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  wl_surface_commit(surface_);
  d_.Flush();
  const auto by = Clock::now() + kConfigureWithin;
  while ((!mapped_ || sync_) && !refused_ && !posix::Quitting() && Clock::now() < by)
    posix::WaitAndDispatchOnce(100);
  return mapped_;
}

Catcher::~Catcher() {
  if (sync_) wl_callback_destroy(sync_);
  if (layer_) zwlr_layer_surface_v1_destroy(layer_);
  if (surface_) {
    d_.Unwatch(surface_);
    scaled_.Stop();
    wl_surface_destroy(surface_);
  }
  buffers_.Reset();
  d_.Flush();
}

}  // namespace

uint32_t RunPopupMenu(Display& d, std::span<const os::MenuItem> items, os::Window* owner,
                      std::optional<os::Point> at) {
  auto chosenId = [&](int chosen) {
    return chosen >= 0 && size_t(chosen) < items.size() ? items[size_t(chosen)].Id : 0;
  };
  // The window it belongs to: the one given, else the one last pressed on.
  PopupParent* parent = dynamic_cast<PopupParent*>(owner);
  if (!owner) parent = dynamic_cast<PopupParent*>(d.HandlerOf(d.PressSurface()));
  if (const uint32_t serial = d.GrabSerial(); parent && serial) {
    const os::Point origin = parent->Origin();
    os::Point local = d.PointerAt();
    if (at) local = {at->X - origin.X, at->Y - origin.Y};
    PopupMenu menu(d, items);
    return chosenId(menu.Run(*parent, local, serial));
  }
  // No press of ours to grab with: a host's click on the icon.
  if (!d.LayerShell()) return 0;
  os::Point point;
  if (at) {
    point = *at;
  } else if (auto* last = dynamic_cast<PopupParent*>(d.HandlerOf(d.PointerSurface()));
             last && d.PointerSeen()) {
    point = {last->Origin().X + d.PointerAt().X, last->Origin().Y + d.PointerAt().Y};
  }
  const std::vector<const Output*> outputs = d.AllOutputs().Known();
  std::vector<os::Monitor> monitors;
  for (const Output* o : outputs) monitors.push_back(o->Monitor);
  const int i = os::MonitorAt(monitors, point);
  Catcher catcher(d);
  PopupMenu menu(d, items);
  catcher.OnPress([&menu] { menu.Dismiss(); });
  if (!catcher.Open(i >= 0 ? outputs[size_t(i)] : nullptr)) return 0;
  return chosenId(menu.Run(catcher, catcher.Local(point), 0));
}

}  // namespace os::wayland
