// The top-level window of the Wayland back end.
// Supports: a layer surface on the top layer where the compositor offers the layer
// shell: its position is in the outputs' layout, the surface on the output that
// holds most of it, anchored top-left with the position less the output's top-left
// as its margins, exclusive zone -1; when that output goes, on another within a
// turn of the loop, moved inside it, and back where it was when an output of the
// same name comes before anything moved it. Else an xdg_toplevel of a fixed size
// without decorations. The form's region as
// the input and opaque regions, with alpha 0 outside it; double-buffered wl_shm
// frames, committed once per loop turn; mouse buttons 1-3 with double clicks; the
// move by the picture (margins that follow the pointer, or xdg_toplevel.move).
// Scales (ScaledSurface.h): the owner presents device pixels and gives its region
// in them; the buffer is of device size, shown with the largest integer scale of
// the outputs the surface is on, or at the compositor's preferred fractional scale
// through a viewport; the input and opaque regions are the region's surface units
// (SurfaceScale.h: a unit takes input where its middle is in the region, and is
// opaque where it is wholly inside), the alpha outside the region is in device
// pixels. A new scale is told to the owner from the loop, and no frame is shown
// until it has had the chance to present again.
// Does not: stacking or placing an xdg_toplevel (the compositor's), minimising or
// maximising, a taskbar icon (the desktop entry's, by app_id), keyboard input
// outside popup menus.
#include "os/wayland/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "os/Monitors.h"
#include "os/MoveTracker.h"
#include "os/RegionAlpha.h"
#include "os/posix/DoubleClick.h"
#include "os/posix/EventLoop.h"
#include "os/wayland/Buffers.h"
#include "os/wayland/ScaledSurface.h"

namespace os::wayland {

namespace {

constexpr const char* kAppId = "Project1";

// A layer surface's margins (anchored top and left) that put its top-left at `at`
// on an output whose top-left is `origin`.
os::Point Margins(os::Point at, os::Point origin) {
  return {at.X - origin.X, at.Y - origin.Y};
}

int64_t Overlap(os::Rect a, os::Rect b) {
  const os::Rect r = os::Intersect(a, b);
  return int64_t(r.Width()) * r.Height();
}

class WaylandWindow final : public os::Window, public Surface, public PopupParent, public OutputWatcher {
 public:
  WaylandWindow(Display& d, os::WindowListener& listener)
      : d_(d), listener_(listener), buffers_(d), scaled_(d) {
    d_.AllOutputs().Watch(this);
    scale_ = scaled_.Choice(Guess());  // the owner reads it before it paints: nothing to tell it
    image_.assign(size_t(DeviceW()) * size_t(DeviceH()), 0);
  }
  ~WaylandWindow() override {
    d_.AllOutputs().Unwatch(this);
    Unmap();
    if (sync_) wl_callback_destroy(sync_);
  }

  void SetBounds(os::Rect r) override;
  os::Rect Bounds() const override { return {pos_.X, pos_.Y, pos_.X + w_, pos_.Y + h_}; }
  void SetTitle(const std::string& utf8) override {
    title_ = utf8;
    if (toplevel_) xdg_toplevel_set_title(toplevel_, title_.c_str());
  }
  void SetIcon(os::PixelView) override {}  // the desktop entry's icon, found by app_id
  void Show(os::ShowMode mode) override {
    if (mode == os::ShowMode::Hide) {
      wanted_ = false;
      Unmap();
    } else if (!surface_) {
      // Asked again: every output may take it.
      closedOn_.clear();
      closedUnplaced_ = false;
      wanted_ = true;
      if (d_.LayerShell())
        Review();  // inside an output, where its own went
      else
        Map();
    }
  }
  // What shows, not what was asked: false while the output it was on has gone and
  // no other took it.
  bool Visible() const override { return wanted_ && surface_; }
  bool SetRegion(std::span<const os::Rect> rects) override {
    region_.assign(rects.begin(), rects.end());
    shaped_ = true;
    ApplyRegion();
    return true;
  }
  bool RemoveRegion() override {
    region_.clear();
    shaped_ = false;
    ApplyRegion();
    return true;
  }
  void Place(const os::Placement& p) override;
  void Present(os::PixelView pixels, os::Point at) override;
  void BeginMove() override;
  void ReleaseCapture() override {}  // the compositor ends the implicit grab at the release
  void SetForeground() override {}   // activation needs a token we are never given
  void PostNull() override { posix::Wake(); }
  uintptr_t NativeHandle() const override { return reinterpret_cast<uintptr_t>(this); }
  // A layer surface goes where its margins say, on the top layer; an xdg_toplevel
  // where the compositor likes, stacked as it likes.
  unsigned Abilities() const override { return d_.LayerShell() ? os::CanPlace | os::CanStack : 0u; }
  // The output it is on, or would go on while hidden.
  std::string MonitorName() const override {
    if (!d_.LayerShell()) return {};
    const Output* o = surface_ ? d_.AllOutputs().Find(output_) : OutputForIt();
    return o ? o->Monitor.Name : std::string();
  }

  // Surface
  void OnPointerLeave() override { move_.On(os::MoveTracker::Input::Leave, os::Button::Left, false); }
  void OnPointerMotion(uint32_t time, os::Point local) override;
  void OnPointerDelta(double dx, double dy) override;
  void OnPointerButton(uint32_t time, os::Button b, bool pressed) override;
  void Flush() override;

  // OutputWatcher
  void OnOutputGone(const Output& gone) override;
  void OnOutputsChanged() override {
    closedUnplaced_ = false;
    PostReview();
    Rescale();  // another scale of the output it goes on
  }

  // PopupParent
  bool ParentRole(xdg_surface*& xdg, zwlr_layer_surface_v1*& layer) override {
    xdg = xdgSurface_;
    layer = layer_;
    return configured_ && (xdg || layer);
  }
  os::Point Origin() const override { return applied_; }
  ScaleChoice SurfaceScale() const override { return scale_; }
  double Scale() const override { return scale_.Scale; }
  void WantKeyboard(bool on) override {
    if (!layer_) return;  // an xdg_toplevel's popup gets the keyboard with its grab
    // Exclusive, not on-demand: sway hands an on-demand surface the keyboard only at
    // a click, which came before the menu asked.
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer_, on ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                   : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    wl_surface_commit(surface_);
  }

 private:
  void Map();
  void Unmap();
  const Output* OutputForIt() const;
  void Lost(bool closed);
  void PostReview();
  void Review();
  void ApplyRegion();
  uint32_t Guess() const;
  void Rescale();
  void TakeScale();
  int DeviceW() const { return std::max(1, os::ToDevice(w_, scale_.Scale)); }
  int DeviceH() const { return std::max(1, os::ToDevice(h_, scale_.Scale)); }
  void Compose(uint32_t* out) const;
  void RequestPosition();
  void MoveTo(os::Point p);
  os::MouseEvent Event(os::MouseEvent::Kind what, os::Point local) const {
    os::MouseEvent m;
    m.What = what;
    m.Shift = d_.Modifiers() | d_.Buttons();
    m.Client = local;
    m.Screen = {local.X + applied_.X, local.Y + applied_.Y};
    return m;
  }

  static void LayerConfigure(void* data, zwlr_layer_surface_v1* l, uint32_t serial, uint32_t, uint32_t) {
    auto* w = static_cast<WaylandWindow*>(data);
    zwlr_layer_surface_v1_ack_configure(l, serial);
    w->configured_ = true;
    w->stateDirty_ = true;  // a commit takes the ack; the pixels are Map's or still attached
  }
  static void LayerClosed(void* data, zwlr_layer_surface_v1*) {
    static_cast<WaylandWindow*>(data)->Lost(true);
  }
  static void XdgConfigure(void* data, xdg_surface* s, uint32_t serial) {
    auto* w = static_cast<WaylandWindow*>(data);
    xdg_surface_ack_configure(s, serial);
    w->configured_ = true;
    w->stateDirty_ = true;
  }
  static void ToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}  // our size is fixed
  static void ToplevelClose(void* data, xdg_toplevel*) {
    static_cast<WaylandWindow*>(data)->listener_.OnCloseRequest();
  }
  static void SyncDone(void* data, wl_callback* cb, uint32_t) {
    auto* w = static_cast<WaylandWindow*>(data);
    wl_callback_destroy(cb);
    w->sync_ = nullptr;
    w->applied_ = w->sent_;
    if (w->pos_ != w->applied_) w->RequestPosition();
  }

  Display& d_;
  os::WindowListener& listener_;
  Buffers buffers_;
  std::string title_;
  int w_ = 1, h_ = 1;
  os::Point pos_;      // where the window is asked to be
  os::Point sent_;     // the margins last committed
  os::Point applied_;  // the margins the compositor has taken (their commit's sync came back)
  wl_callback* sync_ = nullptr;
  std::vector<uint32_t> image_ = std::vector<uint32_t>(1, 0);  // DeviceW() x DeviceH(), as presented
  std::vector<os::Rect> region_;                               // in device pixels
  bool shaped_ = false;
  bool wanted_ = false;  // shown, as asked

  wl_output* output_ = nullptr;       // the layer surface's; null: the compositor's choice
  os::Point origin_;                  // its top-left in the layout, where the margins count from
  std::vector<wl_output*> closedOn_;  // closed the surface and not yet gone: not tried again
  bool closedUnplaced_ = false;       // closed on the compositor's choice: waits for an output
  bool lost_ = false;                 // its output went: the next map moves it inside another
  std::string lostOn_;                // that output's name
  std::optional<std::pair<std::string, os::Point>> home_;  // the output that went, and the place there
  os::Point displacedTo_;                                  // where the loss put it
  os::Rect reviewed_;                                      // Bounds() as of the last review
  bool reviewPosted_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>();

  wl_surface* surface_ = nullptr;
  zwlr_layer_surface_v1* layer_ = nullptr;
  xdg_surface* xdgSurface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  bool configured_ = false;
  bool frameDirty_ = false;  // pixels to attach
  bool stateDirty_ = false;  // state to commit (regions)

  ScaledSurface scaled_;
  ScaleChoice scale_;           // the owner's pixels are at this scale
  bool rescalePosted_ = false;  // the scale may have changed: the loop's turn decides, no frame before

  posix::DoubleClicks clicks_;
  os::MoveTracker move_;
  double moved_[2] = {0, 0};  // the pointer's deltas since the move began
};

void WaylandWindow::SetBounds(os::Rect r) {
  const int w = std::clamp(r.Width(), 1, 16384), h = std::clamp(r.Height(), 1, 16384);
  if (w != w_ || h != h_) {
    w_ = w;
    h_ = h;
    image_.assign(size_t(DeviceW()) * size_t(DeviceH()), 0);
    if (!shaped_) ApplyRegion();  // the whole window, at its new size
    frameDirty_ = true;
    if (layer_) zwlr_layer_surface_v1_set_size(layer_, uint32_t(w), uint32_t(h));
    if (toplevel_) {
      xdg_toplevel_set_min_size(toplevel_, w, h);
      xdg_toplevel_set_max_size(toplevel_, w, h);
    }
  }
  pos_ = {r.Left, r.Top};
  if (layer_) {
    RequestPosition();
  } else if (!sync_) {
    applied_ = sent_ = pos_;  // an xdg_toplevel's place is the compositor's: ours is what the form asked
  }
  if (!surface_) Rescale();  // it goes on the output of its new place
}

void WaylandWindow::Place(const os::Placement& p) {
  // Stacking is the layer's (top) or the compositor's: nothing to do for p.Z.
  if (!p.Move && !p.Resize) return;
  os::Rect b = Bounds();
  if (p.Move) b = {p.Bounds.Left, p.Bounds.Top, p.Bounds.Left + b.Width(), p.Bounds.Top + b.Height()};
  if (p.Resize) b.Right = b.Left + p.Bounds.Width(), b.Bottom = b.Top + p.Bounds.Height();
  SetBounds(b);
}

void WaylandWindow::RequestPosition() {
  if (!layer_ || sync_) return;  // one move in flight: the sync's return sends the next
  sent_ = pos_;
  const os::Point m = Margins(pos_, origin_);
  zwlr_layer_surface_v1_set_margin(layer_, m.Y, 0, 0, m.X);
  wl_surface_commit(surface_);
  static const wl_callback_listener listener{&SyncDone};
  sync_ = wl_display_sync(d_.Wl());
  wl_callback_add_listener(sync_, &listener, this);
}

void WaylandWindow::Map() {
  if (surface_) return;
  const Output* on = nullptr;
  if (d_.LayerShell()) {
    on = OutputForIt();
    // Every output has closed it: it waits for one to come or change.
    if (!on && (!closedOn_.empty() || closedUnplaced_)) return;
  }
  surface_ = wl_compositor_create_surface(d_.Compositor());
  d_.Watch(surface_, this);
  scaled_.Start(surface_, [this] { Rescale(); });
  configured_ = false;
  frameDirty_ = true;
  if (d_.LayerShell()) output_ = on ? on->Wl : nullptr;
  Rescale();  // the scale of the output it goes on, before its first frame
  ApplyRegion();
  if (d_.LayerShell()) {
    origin_ = on ? os::Point{on->Monitor.Bounds.Left, on->Monitor.Bounds.Top} : os::Point{};
    layer_ = zwlr_layer_shell_v1_get_layer_surface(d_.LayerShell(), surface_, output_,
                                                   ZWLR_LAYER_SHELL_V1_LAYER_TOP, kAppId);
    static const zwlr_layer_surface_v1_listener listener{&LayerConfigure, &LayerClosed};
    zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
    zwlr_layer_surface_v1_set_size(layer_, uint32_t(w_), uint32_t(h_));
    zwlr_layer_surface_v1_set_anchor(layer_,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);  // panels don't push it aside
    const os::Point m = Margins(pos_, origin_);
    zwlr_layer_surface_v1_set_margin(layer_, m.Y, 0, 0, m.X);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    applied_ = sent_ = pos_;
  } else {
    xdgSurface_ = xdg_wm_base_get_xdg_surface(d_.WmBase(), surface_);
    static const xdg_surface_listener surfaceListener{&XdgConfigure};
    xdg_surface_add_listener(xdgSurface_, &surfaceListener, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    static const xdg_toplevel_listener toplevelListener{&ToplevelConfigure, &ToplevelClose};
    xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
    xdg_toplevel_set_app_id(toplevel_, kAppId);
    xdg_toplevel_set_title(toplevel_, title_.c_str());
    xdg_toplevel_set_min_size(toplevel_, w_, h_);
    xdg_toplevel_set_max_size(toplevel_, w_, h_);
  }
  wl_surface_commit(surface_);  // without a buffer: asks for the first configure
  stateDirty_ = false;
  d_.Flush();
}

void WaylandWindow::Unmap() {
  move_.On(os::MoveTracker::Input::Lost, os::Button::Left, false);
  output_ = nullptr;
  if (!surface_) return;
  if (toplevel_) xdg_toplevel_destroy(toplevel_);
  if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
  if (layer_) zwlr_layer_surface_v1_destroy(layer_);
  toplevel_ = nullptr;
  xdgSurface_ = nullptr;
  layer_ = nullptr;
  d_.Unwatch(surface_);
  scaled_.Stop();
  wl_surface_destroy(surface_);
  surface_ = nullptr;
  configured_ = false;
  buffers_.Reset();  // a later map starts with buffers nobody holds
  d_.Flush();
  Rescale();
}

// The output for its rectangle, of those that have not closed it.
const Output* WaylandWindow::OutputForIt() const {
  std::vector<const Output*> outputs = d_.AllOutputs().Known();
  std::erase_if(outputs, [this](const Output* o) {
    return std::find(closedOn_.begin(), closedOn_.end(), o->Wl) != closedOn_.end();
  });
  std::vector<os::Monitor> monitors;
  for (const Output* o : outputs) monitors.push_back(o->Monitor);
  const int i = os::MonitorOf(monitors, Bounds());
  return i >= 0 ? outputs[size_t(i)] : nullptr;
}

// The layer surface went with its output (closed, or the output's global removed);
// the loop's next turn puts it on another.
void WaylandWindow::Lost(bool closed) {
  if (!layer_) return;
  const Output* on = d_.AllOutputs().Find(output_);
  lost_ = true;
  lostOn_ = on ? on->Monitor.Name : std::string();
  if (closed && output_)
    closedOn_.push_back(output_);
  else if (closed)
    closedUnplaced_ = true;
  Unmap();
  PostReview();
}

void WaylandWindow::OnOutputGone(const Output& gone) {
  std::erase(closedOn_, gone.Wl);
  if (!d_.LayerShell()) return;
  if (layer_) {
    if (gone.Wl == output_) Lost(false);
  } else if (const Output* o = OutputForIt(); o && o->Wl == gone.Wl) {
    lost_ = true;  // hidden on it, or waiting
    lostOn_ = gone.Monitor.Name;
  }
}

void WaylandWindow::PostReview() {
  if (reviewPosted_) return;
  reviewPosted_ = true;
  posix::Post([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.lock()) Review();
  });
}

// Brings the layer surface in line with the outputs, from the loop: onto another
// output when its own went, back when that one came again, onto the output that
// holds most of it after a move.
void WaylandWindow::Review() {
  reviewPosted_ = false;
  if (!d_.LayerShell()) return;
  const Output* on = layer_ ? d_.AllOutputs().Find(output_) : nullptr;
  bool moved = false;
  if (on && (on->Monitor.Bounds.Left != origin_.X || on->Monitor.Bounds.Top != origin_.Y)) {
    // The output moved in the layout, the surface with it: its margins hold.
    const os::Point by{on->Monitor.Bounds.Left - origin_.X, on->Monitor.Bounds.Top - origin_.Y};
    origin_ = {on->Monitor.Bounds.Left, on->Monitor.Bounds.Top};
    for (os::Point* p : {&pos_, &sent_, &applied_}) *p = {p->X + by.X, p->Y + by.Y};
    listener_.OnMoved(pos_);
  }
  if (home_ && pos_ != displacedTo_) {
    home_.reset();  // placed since: it stays there
  } else if (home_) {
    const auto outputs = d_.AllOutputs().Known();
    if (std::any_of(outputs.begin(), outputs.end(),
                    [&](const Output* o) { return o->Monitor.Name == home_->first; })) {
      pos_ = home_->second;
      home_.reset();
      moved = true;
      listener_.OnMoved(pos_);
    }
  }
  reviewed_ = Bounds();
  if (!wanted_) return;
  if (!surface_) {
    if (const Output* to = OutputForIt(); to && lost_) {
      const os::Rect inside = os::KeepInside(Bounds(), std::span(&to->Monitor, 1));
      const os::Point p{inside.Left, inside.Top};
      if (p != pos_) {
        if (!lostOn_.empty() && !home_) home_.emplace(lostOn_, pos_);
        pos_ = displacedTo_ = p;
        reviewed_ = Bounds();
        listener_.OnMoved(pos_);
      }
      lost_ = false;
    }
    Map();
    return;
  }
  const Output* best = move_.Moving() ? nullptr : OutputForIt();
  if (best && best != on &&
      (!on || Overlap(best->Monitor.Bounds, Bounds()) > Overlap(on->Monitor.Bounds, Bounds()))) {
    Unmap();
    Map();
  } else if (moved) {
    RequestPosition();
  }
}

void WaylandWindow::ApplyRegion() {
  frameDirty_ = true;  // the alpha outside changes with it
  if (!surface_) return;
  const auto made = [this](std::span<const os::Rect> rects) {
    wl_region* r = wl_compositor_create_region(d_.Compositor());
    for (const os::Rect& rect : rects)
      if (!rect.Empty()) wl_region_add(r, rect.Left, rect.Top, rect.Width(), rect.Height());
    return r;
  };
  if (!shaped_) {
    wl_surface_set_input_region(surface_, nullptr);
    const os::Rect all{0, 0, w_, h_};
    wl_region* r = made({&all, 1});
    wl_surface_set_opaque_region(surface_, r);
    wl_region_destroy(r);
  } else if (scale_.Scale == 1) {
    wl_region* r = made(region_);
    wl_surface_set_input_region(surface_, r);
    wl_surface_set_opaque_region(surface_, r);
    wl_region_destroy(r);
  } else {
    wl_region* input = made(LogicalRegion(region_, scale_.Scale, w_, h_, Cover::Middle));
    wl_region* opaque = made(LogicalRegion(region_, scale_.Scale, w_, h_, Cover::Whole));
    wl_surface_set_input_region(surface_, input);
    wl_surface_set_opaque_region(surface_, opaque);
    wl_region_destroy(input);
    wl_region_destroy(opaque);
  }
  stateDirty_ = true;
}

// The scale of the output the surface goes on, before the compositor tells which
// it is on: a layer surface's own, else the largest there is.
uint32_t WaylandWindow::Guess() const {
  const Output* on = nullptr;
  if (d_.LayerShell()) on = surface_ ? d_.AllOutputs().Find(output_) : OutputForIt();
  return GuessScale(on, d_.AllOutputs());
}

// The scale may have changed (the compositor told, or the output it goes on did):
// the loop's next turn takes it, so that what the compositor tells in one go (a
// preferred scale of 1, then 1.5) reaches the owner once, or not at all.
void WaylandWindow::Rescale() {
  if (rescalePosted_ || scaled_.Choice(Guess()) == scale_) return;
  rescalePosted_ = true;
  posix::Post([this, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.lock()) return;
    rescalePosted_ = false;
    TakeScale();
  });
}

// Takes the scale there is now and has the owner present again at it, once
// Scale() returns it. Until the owner has, the last picture shows enlarged or
// shrunk to the new size, as does the region.
void WaylandWindow::TakeScale() {
  const ScaleChoice c = scaled_.Choice(Guess());
  if (c == scale_) return;
  const int fromW = DeviceW(), fromH = DeviceH();
  const double by = c.Scale / scale_.Scale;
  scale_ = c;
  const int w = DeviceW(), h = DeviceH();
  std::vector<uint32_t> image(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const uint32_t* from = image_.data() + size_t(std::min(int(y / by), fromH - 1)) * size_t(fromW);
    for (int x = 0; x < w; ++x)
      image[size_t(y) * size_t(w) + size_t(x)] = from[std::min(int(x / by), fromW - 1)];
  }
  image_ = std::move(image);
  for (os::Rect& r : region_) {
    r = {int(std::lround(r.Left * by)), int(std::lround(r.Top * by)), int(std::lround(r.Right * by)),
         int(std::lround(r.Bottom * by))};
  }
  ApplyRegion();
  listener_.OnScaleChanged();
}

void WaylandWindow::Present(os::PixelView pv, os::Point at) {
  if (!pv.Pixels || pv.Stride < pv.Width) return;
  const int w = DeviceW();
  const os::Rect area = pv.PlacedOn(at, w, DeviceH());
  if (area.Empty()) return;
  for (int y = area.Top; y < area.Bottom; ++y)
    std::memcpy(image_.data() + size_t(y) * size_t(w) + size_t(area.Left),
                pv.Pixels + size_t(y - at.Y) * size_t(pv.Stride) + size_t(area.Left - at.X),
                size_t(area.Width()) * 4);
  frameDirty_ = true;
}

// The presented pixels, opaque inside the region and transparent (premultiplied:
// all zero) outside it.
void WaylandWindow::Compose(uint32_t* out) const {
  const int w = DeviceW(), h = DeviceH();
  os::ApplyRegionAlpha(image_.data(), w, out, w, {0, 0, w, h}, region_, shaped_);
}

void WaylandWindow::Flush() {
  // Moved (a drag ended, the form placed it): perhaps onto another output.
  if (layer_ && !move_.Moving() && Bounds() != reviewed_) PostReview();
  const bool frame = frameDirty_ && !rescalePosted_;
  if (!surface_ || !configured_ || (!frame && !stateDirty_)) return;
  if (frame) {
    const int w = DeviceW(), h = DeviceH();
    Buffers::Buffer* b = buffers_.Free(w, h);
    if (!b) return;  // both held: the release brings us back here
    Compose(b->Pixels);
    scaled_.Prepare(scale_, w_, h_);
    wl_surface_attach(surface_, b->Wl, 0, 0);
    wl_surface_damage_buffer(surface_, 0, 0, w, h);
    b->Busy = true;
    frameDirty_ = false;
  }
  wl_surface_commit(surface_);
  stateDirty_ = false;
}

void WaylandWindow::BeginMove() {
  if (toplevel_) {
    // The compositor runs the move; the release goes to it, not to us.
    if (const uint32_t serial = d_.PressSerial()) xdg_toplevel_move(toplevel_, d_.Seat(), serial);
    return;
  }
  if (!layer_) return;
  // A layer surface has no interactive move: its margins follow the pointer.
  const os::Point at = d_.PointerAt();
  move_.Begin((d_.Buttons() & os::LeftHeld) != 0, {applied_.X + at.X, applied_.Y + at.Y}, pos_);
  moved_[0] = moved_[1] = 0;
}

void WaylandWindow::OnPointerDelta(double dx, double dy) {
  if (move_.On(os::MoveTracker::Input::Motion, os::Button::Left, d_.Buttons() & os::LeftHeld) !=
      os::MoveTracker::Verdict::Move)
    return;
  moved_[0] += dx;
  moved_[1] += dy;
  const os::Point from = move_.FromPointer();
  MoveTo(move_.Position({from.X + int(std::lround(moved_[0])), from.Y + int(std::lround(moved_[1]))}));
}

void WaylandWindow::OnPointerMotion(uint32_t, os::Point local) {
  if (move_.On(os::MoveTracker::Input::Motion, os::Button::Left, d_.Buttons() & os::LeftHeld) ==
      os::MoveTracker::Verdict::Move) {
    // Without the pointer's deltas: its position as of the margins the compositor
    // has taken, where it gives surface-local positions from the surface's current
    // place (sway gives them from where the press was: it offers the deltas).
    if (!d_.PointerDeltas()) MoveTo(move_.Position({applied_.X + local.X, applied_.Y + local.Y}));
    return;
  }
  listener_.OnMouse(Event(os::MouseEvent::Move, local));
}

void WaylandWindow::MoveTo(os::Point p) {
  if (p == pos_) return;
  pos_ = p;
  RequestPosition();
  listener_.OnMoved(pos_);
}

void WaylandWindow::OnPointerButton(uint32_t time, os::Button b, bool pressed) {
  const os::Point local = d_.PointerAt();
  if (move_.On(pressed ? os::MoveTracker::Input::Press : os::MoveTracker::Input::Release, b,
               d_.Buttons() & os::LeftHeld) == os::MoveTracker::Verdict::Swallow)
    return;
  os::MouseEvent m = Event(pressed ? os::MouseEvent::Down : os::MouseEvent::Up, local);
  m.Btn = b;
  if (pressed && clicks_.Press(unsigned(b) + 1, time, m.Screen.X, m.Screen.Y)) m.Shift |= os::DoubleClick;
  listener_.OnMouse(m);
}

}  // namespace

std::unique_ptr<os::Window> CreateTopLevel(Display& d, os::WindowListener& listener) {
  return std::make_unique<WaylandWindow>(d, listener);
}

}  // namespace os::wayland
