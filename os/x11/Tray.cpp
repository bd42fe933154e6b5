// The notification-area icon on X11: a freedesktop System Tray client over XEmbed.
//
// The tray manager owns the selection _NET_SYSTEM_TRAY_S<screen>. We make a small
// window, mark it with _XEMBED_INFO and ask the manager to dock it with a
// _NET_SYSTEM_TRAY_OPCODE message; the manager reparents it into its panel. A new
// manager announces itself with a MANAGER message on the root window, and a
// manager that goes away takes (or gives back) our window, so the icon is made
// again whenever a manager appears while it is present: it survives a panel restart.
// The picture fills the largest square of the window the manager gives us, made
// for that size by the owner (TrayIconData::ImageAt); a 16-pixel square shows the
// image itself.
//
// Re-entrancy: the listener may run a modal popup menu inside OnTrayMouse, whose
// loop dispatches further events to us, and may even delete the icon. Every
// handler therefore holds the icon's state alive while it runs and checks it again
// after calling out.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/posix/DoubleClick.h"
#include "os/x11/Display.h"
#include "os/x11/PixelImage.h"
#include "os/x11/Services.h"

namespace os::x11 {
namespace {

constexpr long kSystemTrayRequestDock = 0;
constexpr int kIconMin = 16;  // trayer docks a window without a minimum size 1 pixel wide
constexpr uint32_t kFallbackBackground = 0xffd4d0c8;  // when the panel's pixels can't be read

// Brackets calls that may fail legitimately (a window the manager destroyed under
// us): the errors before it are not ours, those up to Ok() are. X errors are
// recorded by Display, never fatal.
class Trap {
 public:
  explicit Trap(Display& d) : d_(d) { d_.SyncError(); }
  bool Ok() { return d_.SyncError() == 0; }

 private:
  Display& d_;
};

uint32_t Premultiply(uint32_t p) {
  uint32_t a = p >> 24;
  if (a == 255) return p;
  if (a == 0) return 0;
  auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | mul((p >> 16) & 0xff) << 16 | mul((p >> 8) & 0xff) << 8 | mul(p & 0xff);
}

// Source-over of a premultiplied pixel onto an opaque one.
uint32_t Over(uint32_t src, uint32_t dst) {
  uint32_t a = src >> 24;
  if (a == 255) return src;
  if (a == 0) return dst | 0xff000000u;
  uint32_t ia = 255 - a;
  auto ch = [&](int s) { return (((src >> s) & 0xff) + (((dst >> s) & 0xff) * ia + 127) / 255) & 0xff; };
  return 0xff000000u | ch(16) << 16 | ch(8) << 8 | ch(0);
}

class TrayState : public std::enable_shared_from_this<TrayState> {
 public:
  explicit TrayState(os::TrayListener& l) : listener_(l) {}

  bool Add(const os::TrayIconData& d);
  bool Modify(const os::TrayIconData& d);
  bool Delete();
  void Shutdown();  // the TrayIcon object goes away
  bool Shown() const { return win_ != 0; }

  // From the manager watch.
  void OnNewManager() {
    if (alive_ && present_) Dock();
  }
  void OnManagerGone() {
    if (alive_) DestroyIcon();
  }

 private:
  void SetData(const os::TrayIconData& d);
  void Dock();
  void CreateIcon(::Window manager);
  void DestroyIcon();
  void SetName();
  void OnEvent(XEvent& e);
  void OnButton(const XButtonEvent& b, bool press);
  void Deliver(const os::TrayMouse& m);
  void CaptureBackground();
  // The owner's image for a side x side square; null where it makes none.
  const uint32_t* SizedImage(int side);
  void Draw();

  os::TrayListener& listener_;
  bool alive_ = true;
  bool notify_ = true;
  bool present_ = false;

  // The image, kept as premultiplied ARGB.
  std::vector<uint32_t> image_;
  int imageW_ = 0, imageH_ = 0;
  // The owner's image made for the square the tray gives, premultiplied; made again
  // when the image or the square changes.
  std::function<std::vector<uint32_t>(int)> imageAt_;
  std::vector<uint32_t> sized_;
  int sizedSide_ = 0;
  std::string tip_;

  // The icon window while one exists.
  ::Window win_ = 0;
  Colormap colormap_ = 0;
  GC gc_ = nullptr;
  bool argb_ = false;      // drawn with alpha on the manager's 32-bit visual
  bool embedded_ = false;  // reparented into the manager's panel
  bool mapped_ = false;
  int w_ = kIconMin, h_ = kIconMin;
  PixelImage ximage_;
  std::vector<uint32_t> frame_;       // what is put, w_ x h_
  std::vector<uint32_t> background_;  // the panel under the window (non-ARGB visual)
  bool backgroundValid_ = false;
  bool backgroundTried_ = false;  // a capture failed: wait for the next expose or move

  posix::DoubleClicks clicks_;
};

// The tray manager as this process sees it, shared by all icons of the process.
struct ManagerWatch {
  bool rootWatched = false;
  ::Window manager = 0;
  std::vector<std::weak_ptr<TrayState>> icons;

  static ManagerWatch& Get() {
    static ManagerWatch m;
    return m;
  }

  static Atom Selection(Display& d) {
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(d.Screen());
    return d.A(name.c_str());
  }

  template <class Fn>
  void ForEachIcon(Fn fn) {
    icons.erase(std::remove_if(icons.begin(), icons.end(), [](auto& w) { return w.expired(); }), icons.end());
    std::vector<std::shared_ptr<TrayState>> live;  // a copy: a callback may add or drop icons
    for (auto& w : icons)
      if (auto s = w.lock()) live.push_back(std::move(s));
    for (auto& s : live) fn(*s);
  }

  void Register(const std::shared_ptr<TrayState>& s) {
    icons.push_back(s);
    if (rootWatched) return;
    rootWatched = true;
    Display& d = Display::Get();
    d.AddRootMask(StructureNotifyMask);  // MANAGER is sent to the root with this mask
    d.WatchRoot([](XEvent& e) {
      if (e.type != ClientMessage || e.xclient.format != 32) return;
      Display& dd = Display::Get();
      if (e.xclient.message_type != dd.A("MANAGER") ||
          static_cast<Atom>(e.xclient.data.l[1]) != Selection(dd))
        return;
      ManagerWatch& m = Get();
      m.Set(static_cast<::Window>(e.xclient.data.l[2]));
      if (m.manager) m.ForEachIcon([](TrayState& t) { t.OnNewManager(); });
    });
    Find();
  }

  // Asks the server who owns the selection now.
  void Find() {
    Display& d = Display::Get();
    XGrabServer(d.Dpy());  // so the owner can't go away between the two requests
    ::Window owner = XGetSelectionOwner(d.Dpy(), Selection(d));
    Set(owner);
    XUngrabServer(d.Dpy());
    XFlush(d.Dpy());
  }

  // Watches `owner` (0: none) as the manager, forgetting the previous one.
  void Set(::Window owner) {
    Display& d = Display::Get();
    if (manager == owner) return;
    if (manager) d.Unwatch(manager);
    manager = 0;
    if (!owner) return;
    Trap trap(d);  // the manager may be gone already
    XSelectInput(d.Dpy(), owner, StructureNotifyMask);
    if (!trap.Ok()) return;
    manager = owner;
    d.Watch(owner, [owner](XEvent& e) {
      if (e.type != DestroyNotify || e.xdestroywindow.window != owner) return;
      ManagerWatch& m = Get();
      if (m.manager != owner) return;
      Display::Get().Unwatch(owner);
      m.manager = 0;
      m.ForEachIcon([](TrayState& t) { t.OnManagerGone(); });
    });
  }
};

bool TrayState::Add(const os::TrayIconData& d) {
  if (!alive_ || present_) return false;
  present_ = true;
  SetData(d);
  ManagerWatch& m = ManagerWatch::Get();
  if (!m.manager) m.Find();
  if (m.manager) Dock();  // else: docked when a manager announces itself
  return true;
}

bool TrayState::Modify(const os::TrayIconData& d) {
  if (!alive_ || !present_) return false;
  bool tipChanged = d.Tip != tip_;
  SetData(d);
  if (win_) {
    if (tipChanged) SetName();
    Draw();
  }
  return true;
}

bool TrayState::Delete() {
  if (!alive_ || !present_) return false;
  present_ = false;
  DestroyIcon();  // the manager undocks a window that goes away
  return true;
}

void TrayState::Shutdown() {
  notify_ = false;  // the listener is going away
  if (present_) Delete();
  DestroyIcon();
  alive_ = false;
}

void TrayState::SetData(const os::TrayIconData& d) {
  tip_ = d.Tip.size() > 63 ? d.Tip.substr(0, 63) : d.Tip;
  imageAt_ = d.ImageAt;
  sizedSide_ = 0;
  const os::PixelView& v = d.Image;
  if (!v.Pixels || v.Width <= 0 || v.Height <= 0) {
    imageW_ = imageH_ = 0;
    return;
  }
  imageW_ = v.Width;
  imageH_ = v.Height;
  image_.resize(static_cast<size_t>(imageW_) * imageH_);  // no allocation while the size stays
  for (int y = 0; y < imageH_; ++y) {
    const uint32_t* src = v.Pixels + static_cast<size_t>(y) * (v.Stride ? v.Stride : v.Width);
    uint32_t* dst = image_.data() + static_cast<size_t>(y) * imageW_;
    for (int x = 0; x < imageW_; ++x) dst[x] = Premultiply(src[x]);
  }
}

void TrayState::Dock() {
  DestroyIcon();
  ::Window manager = ManagerWatch::Get().manager;
  if (!manager) return;
  Display& d = Display::Get();
  Trap trap(d);  // the manager may vanish while we talk to it
  CreateIcon(manager);
  if (!win_) return;
  if (notify_) listener_.OnTrayShown(true);
  XClientMessageEvent ev{};
  ev.type = ClientMessage;
  ev.window = manager;
  ev.message_type = d.A("_NET_SYSTEM_TRAY_OPCODE");
  ev.format = 32;
  ev.data.l[0] = static_cast<long>(d.LastTime() ? d.LastTime() : CurrentTime);
  ev.data.l[1] = kSystemTrayRequestDock;
  ev.data.l[2] = static_cast<long>(win_);
  XSendEvent(d.Dpy(), manager, False, NoEventMask, reinterpret_cast<XEvent*>(&ev));
  trap.Ok();  // a manager that went away announces its successor, if any, with MANAGER
}

void TrayState::CreateIcon(::Window manager) {
  Display& d = Display::Get();
  ::Display* dpy = d.Dpy();

  // The manager may ask for a visual; a 32-bit TrueColor one carries alpha.
  Visual* visual = DefaultVisual(dpy, d.Screen());
  int depth = DefaultDepth(dpy, d.Screen());
  argb_ = false;
  {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, manager, d.A("_NET_SYSTEM_TRAY_VISUAL"), 0, 1, False, XA_VISUALID, &type,
                           &format, &n, &after, &data) == Success &&
        data && type == XA_VISUALID && format == 32 && n == 1) {
      XVisualInfo tmpl{};
      tmpl.visualid = static_cast<VisualID>(*reinterpret_cast<unsigned long*>(data));
      tmpl.screen = d.Screen();
      int count = 0;
      if (XVisualInfo* vi = XGetVisualInfo(dpy, VisualIDMask | VisualScreenMask, &tmpl, &count)) {
        if (count > 0 && vi[0].depth == 32 && vi[0].c_class == TrueColor &&
            PixelFormat::Of(vi[0].visual, 32).HasAlpha()) {
          visual = vi[0].visual;
          depth = 32;
          argb_ = true;
        }
        XFree(vi);
      }
    }
    if (data) XFree(data);
  }

  XSetWindowAttributes a{};
  unsigned long mask = CWEventMask;
  a.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  if (argb_) {
    colormap_ = XCreateColormap(dpy, d.Root(), visual, AllocNone);
    a.colormap = colormap_;
    a.border_pixel = 0;
    a.background_pixel = 0;  // transparent
    mask |= CWColormap | CWBorderPixel | CWBackPixel;
  } else {
    a.background_pixmap = ParentRelative;  // the panel shows through until we draw
    mask |= CWBackPixmap;
  }
  w_ = h_ = kIconMin;
  win_ = XCreateWindow(dpy, d.Root(), 0, 0, static_cast<unsigned>(w_), static_cast<unsigned>(h_), 0, depth,
                       InputOutput, visual, mask, &a);
  if (!win_) {
    if (colormap_) XFreeColormap(dpy, colormap_);
    colormap_ = 0;
    return;
  }
  embedded_ = mapped_ = false;
  backgroundValid_ = backgroundTried_ = false;
  gc_ = XCreateGC(dpy, win_, 0, nullptr);
  ximage_.Init(dpy, visual, depth);

  XSizeHints hints{};
  hints.flags = PMinSize | PBaseSize;
  hints.min_width = hints.min_height = kIconMin;
  hints.base_width = hints.base_height = kIconMin;
  XSetWMNormalHints(dpy, win_, &hints);

  XClassHint cls{const_cast<char*>("project1"), const_cast<char*>("Project1")};
  XSetClassHint(dpy, win_, &cls);

  const long info[2] = {0, 1};  // XEmbed version 0, XEMBED_MAPPED
  Atom xembedInfo = d.A("_XEMBED_INFO");
  XChangeProperty(dpy, win_, xembedInfo, xembedInfo, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  SetName();

  std::weak_ptr<TrayState> weak = weak_from_this();
  d.Watch(win_, [weak](XEvent& e) {
    if (auto self = weak.lock()) self->OnEvent(e);  // alive until the handler returns
  });
}

void TrayState::DestroyIcon() {
  // The window may be gone already (destroyed with the panel) while its GC and
  // colormap are still ours.
  if (!win_ && !gc_ && !colormap_) return;
  const bool wasShown = win_ != 0;
  Display& d = Display::Get();
  ::Display* dpy = d.Dpy();
  Trap trap(d);  // the window may have gone with the manager's panel
  if (win_) {
    d.Unwatch(win_);
    XDestroyWindow(dpy, win_);
  }
  if (gc_) XFreeGC(dpy, gc_);
  if (colormap_) XFreeColormap(dpy, colormap_);
  trap.Ok();
  win_ = 0;
  gc_ = nullptr;
  colormap_ = 0;
  embedded_ = mapped_ = false;
  if (wasShown && notify_) listener_.OnTrayShown(false);
}

void TrayState::SetName() {
  if (!win_) return;
  Display& d = Display::Get();
  auto* text = reinterpret_cast<const unsigned char*>(tip_.data());
  int n = static_cast<int>(tip_.size());
  XChangeProperty(d.Dpy(), win_, d.A("_NET_WM_NAME"), d.A("UTF8_STRING"), 8, PropModeReplace, text, n);
  XChangeProperty(d.Dpy(), win_, XA_WM_NAME, d.A("UTF8_STRING"), 8, PropModeReplace, text, n);
}

void TrayState::OnEvent(XEvent& e) {
  if (!alive_ || !win_ || e.xany.window != win_) return;
  Display& d = Display::Get();
  switch (e.type) {
    case Expose:
      if (e.xexpose.count == 0) {
        backgroundValid_ = backgroundTried_ = false;  // the panel may have changed under us
        Draw();
      }
      break;
    case ConfigureNotify: {
      const XConfigureEvent& c = e.xconfigure;
      if (c.width != w_ || c.height != h_) {
        w_ = c.width;
        h_ = c.height;
      }
      // A ParentRelative background follows the position: read it again.
      backgroundValid_ = backgroundTried_ = false;
      if (mapped_) Draw();
      break;
    }
    case ReparentNotify:
      if (e.xreparent.parent == d.Root()) {
        // The manager let go of us (its save-set on exit): drop the stray window
        // before it shows on the desktop; a new manager gets a fresh one.
        if (embedded_) DestroyIcon();
      } else {
        embedded_ = true;
      }
      break;
    case MapNotify:
      mapped_ = true;
      break;
    case UnmapNotify:
      mapped_ = false;
      break;
    case DestroyNotify:
      if (e.xdestroywindow.window == win_) {
        // Destroyed with the manager's panel.
        d.Unwatch(win_);
        win_ = 0;
        DestroyIcon();
      }
      break;
    case ButtonPress:
    case ButtonRelease:
      OnButton(e.xbutton, e.type == ButtonPress);
      break;
    case MotionNotify: {
      XEvent next;  // one message for a burst of motion
      while (XCheckTypedWindowEvent(d.Dpy(), win_, MotionNotify, &next)) {
      }
      Deliver(os::TrayMouse{});
      break;
    }
    default:
      break;  // _XEMBED messages: nothing to do for a tray icon
  }
}

void TrayState::OnButton(const XButtonEvent& b, bool press) {
  os::TrayMouse m;
  switch (b.button) {
    case Button1:
      m.Btn = os::Button::Left;
      break;
    case Button2:
      m.Btn = os::Button::Middle;
      break;
    case Button3:
      m.Btn = os::Button::Right;
      break;
    default:
      return;  // the wheel
  }
  if (!press)
    m.What = os::TrayMouse::Up;
  else
    m.What = clicks_.Press(b.button, b.time, b.x_root, b.y_root) ? os::TrayMouse::DoubleClick
                                                                 : os::TrayMouse::Down;
  Deliver(m);
}

void TrayState::Deliver(const os::TrayMouse& m) {
  auto self = shared_from_this();  // the listener may delete the icon meanwhile
  listener_.OnTrayMouse(m);
}

void TrayState::CaptureBackground() {
  backgroundTried_ = true;
  const size_t n = static_cast<size_t>(w_) * h_;
  background_.assign(n, kFallbackBackground);
  if (!mapped_) return;
  Display& d = Display::Get();
  Trap trap(d);                 // BadMatch when the window isn't viewable after all
  XClearWindow(d.Dpy(), win_);  // paint the ParentRelative background...
  XImage* img =
      XGetImage(d.Dpy(), win_, 0, 0, static_cast<unsigned>(w_), static_cast<unsigned>(h_), AllPlanes,
                ZPixmap);  // ...and read it back
  bool ok = trap.Ok() && img;
  if (ok) {
    PixelFormat f = PixelFormat::Of(DefaultVisual(d.Dpy(), d.Screen()), img->depth);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x)
        background_[static_cast<size_t>(y) * w_ + x] = f.FromPixel(XGetPixel(img, x, y)) | 0xff000000u;
    backgroundValid_ = true;
  }
  if (img) XDestroyImage(img);
}

const uint32_t* TrayState::SizedImage(int side) {
  if (!imageAt_ || side <= 0) return nullptr;
  if (side != sizedSide_) {
    sized_ = imageAt_(side);
    if (sized_.size() != static_cast<size_t>(side) * side) sized_.clear();
    for (uint32_t& p : sized_) p = Premultiply(p);
    sizedSide_ = side;
  }
  return sized_.empty() ? nullptr : sized_.data();
}

void TrayState::Draw() {
  if (!win_ || w_ <= 0 || h_ <= 0) return;
  const size_t n = static_cast<size_t>(w_) * h_;
  if (!argb_) {
    if (!mapped_) return;  // an Expose follows the mapping
    if (!backgroundValid_ && !backgroundTried_) CaptureBackground();
    if (background_.size() != n) background_.assign(n, kFallbackBackground);
    frame_.assign(background_.begin(), background_.end());
  } else {
    frame_.assign(n, 0);
  }

  const int side = std::min(w_, h_);
  if (const uint32_t* sized = imageW_ > 0 && imageH_ > 0 ? SizedImage(side) : nullptr) {
    // The icon fills the largest square of the window, in its middle.
    const int ox = (w_ - side) / 2, oy = (h_ - side) / 2;
    for (int y = 0; y < side; ++y) {
      uint32_t* row = frame_.data() + static_cast<size_t>(oy + y) * w_ + ox;
      const uint32_t* src = sized + static_cast<size_t>(y) * side;
      for (int x = 0; x < side; ++x) row[x] = argb_ ? src[x] : Over(src[x], row[x]);
    }
  } else if (imageW_ > 0 && imageH_ > 0) {
    // Whole-number enlargement when the image fits (crisp pixels), box filter when it doesn't.
    int dw, dh;
    bool shrink = imageW_ > w_ || imageH_ > h_;
    if (!shrink) {
      int k = std::max(1, std::min(w_ / imageW_, h_ / imageH_));
      dw = imageW_ * k;
      dh = imageH_ * k;
    } else {
      double s = std::min(static_cast<double>(w_) / imageW_, static_cast<double>(h_) / imageH_);
      dw = std::max(1, static_cast<int>(imageW_ * s));
      dh = std::max(1, static_cast<int>(imageH_ * s));
    }
    const int ox = (w_ - dw) / 2, oy = (h_ - dh) / 2;
    for (int y = 0; y < dh; ++y) {
      uint32_t* row = frame_.data() + static_cast<size_t>(oy + y) * w_ + ox;
      const int sy0 = y * imageH_ / dh, sy1 = std::max(sy0 + 1, (y + 1) * imageH_ / dh);
      for (int x = 0; x < dw; ++x) {
        uint32_t p;
        const int sx0 = x * imageW_ / dw;
        if (!shrink) {
          p = image_[static_cast<size_t>(sy0) * imageW_ + sx0];
        } else {
          const int sx1 = std::max(sx0 + 1, (x + 1) * imageW_ / dw);
          uint32_t sa = 0, sr = 0, sg = 0, sb = 0, cnt = 0;
          for (int sy = sy0; sy < sy1; ++sy)
            for (int sx = sx0; sx < sx1; ++sx) {
              uint32_t q = image_[static_cast<size_t>(sy) * imageW_ + sx];
              sa += q >> 24, sr += (q >> 16) & 0xff, sg += (q >> 8) & 0xff, sb += q & 0xff, ++cnt;
            }
          p = (sa / cnt) << 24 | (sr / cnt) << 16 | (sg / cnt) << 8 | (sb / cnt);
        }
        row[x] = argb_ ? p : Over(p, row[x]);
      }
    }
  }
  ximage_.Put(win_, gc_, frame_.data(), w_, 0, 0, w_, h_);
  XFlush(Display::Get().Dpy());
}

class X11TrayIcon final : public os::TrayIcon {
 public:
  explicit X11TrayIcon(os::TrayListener& l) : state_(std::make_shared<TrayState>(l)) {
    ManagerWatch::Get().Register(state_);
  }
  ~X11TrayIcon() override { state_->Shutdown(); }

  bool Add(const os::TrayIconData& d) override { return Keep()->Add(d); }
  bool Modify(const os::TrayIconData& d) override { return Keep()->Modify(d); }
  bool Delete() override { return Keep()->Delete(); }
  bool Shown() const override { return state_->Shown(); }

 private:
  std::shared_ptr<TrayState> Keep() { return state_; }  // a copy lives through the call
  std::shared_ptr<TrayState> state_;
};

}  // namespace

std::unique_ptr<os::TrayIcon> CreateXEmbedTray(os::TrayListener& listener) {
  Display::Get();  // throws when there is no display
  return std::make_unique<X11TrayIcon>(listener);
}

}  // namespace os::x11
