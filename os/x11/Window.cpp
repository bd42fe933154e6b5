// The top-level window of the X11 back end.
// Supports: a borderless (_MOTIF_WM_HINTS) window of a fixed size (min = max in
// WM_NORMAL_HINTS, so tiling managers float it) at the position we give
// (USPosition), a taskbar entry, the EWMH above state, the Shape extension for its
// outline and its input, ARGB pixels presented with XPutImage: on a 32-bit visual
// with alpha where the screen has one, transparent outside the outline too (for
// compositors that ignore the shape), else on the default visual, opaque (through
// a dithered colour cube or gray ramp where its pixels are colormap indices),
// mouse buttons 1-3 with double clicks and the implicit grab as capture, and the
// window move through _NET_WM_MOVERESIZE or, without it, by ourselves; the
// screen's scale (Scale.cpp): the window's place and size in coordinate units are
// its device pixels' divided by the scale, and so are the pointer's positions and
// the parts exposed (outwards); a new scale resizes the window to its units there.
// Does not: keyboard input, the wheel (buttons 4-7), z-order other than
// topmost/not-topmost, minimising or maximising (every ShowMode but Hide maps the
// window; Visible is false while the window manager keeps it iconified), a
// DirectColor default visual (the program ends at start there).
#include "os/x11/Window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/MoveTracker.h"
#include "os/RegionAlpha.h"
#include "os/Utf8.h"
#include "os/posix/DoubleClick.h"
#include "os/posix/EventLoop.h"
#include "os/x11/DeviceUnits.h"
#include "os/x11/Display.h"
#include "os/x11/PixelImage.h"
#include "os/x11/Services.h"

namespace os::x11 {

namespace {

constexpr long kMoveResizeMove = 8, kMoveResizeCancel = 11;
constexpr long kSourceApplication = 1;

// The visual the form's window takes and how it stores a pixel, decided once.
struct VisualFormat {
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = None;
  bool alpha = false;   // a 32-bit visual with alpha: the region goes into the pixels' alpha
  bool direct = false;  // 0x00RRGGBB in 32 bits, host order: the caller's pixels go as they are
};

const VisualFormat& Format(Display& d) {
  static VisualFormat f = [&] {
    VisualFormat r;
    ::Display* dpy = d.Dpy();
    r.visual = DefaultVisual(dpy, d.Screen());
    r.depth = DefaultDepth(dpy, d.Screen());
    r.colormap = DefaultColormap(dpy, d.Screen());
    // Only beside a TrueColor default: a screen of colormap indices has no
    // compositor to blend with, and the palette makes its colours.
    XVisualInfo argb{};
    if (r.visual->c_class == TrueColor && XMatchVisualInfo(dpy, d.Screen(), 32, TrueColor, &argb) &&
        PixelFormat::Of(argb.visual, 32).HasAlpha()) {
      // A visual other than the root's needs its own colormap; it lives as long as
      // the connection.
      r.visual = argb.visual;
      r.depth = 32;
      r.colormap = XCreateColormap(dpy, d.Root(), argb.visual, AllocNone);
      r.alpha = true;
    }
    int bpp = 0, n = 0;
    if (XPixmapFormatValues* pf = XListPixmapFormats(dpy, &n)) {
      for (int i = 0; i < n; ++i)
        if (pf[i].depth == r.depth) bpp = pf[i].bits_per_pixel;
      XFree(pf);
    }
    r.direct = r.visual->c_class == TrueColor && r.depth == 24 && bpp == 32 &&
               r.visual->red_mask == 0xFF0000 && r.visual->green_mask == 0xFF00 &&
               r.visual->blue_mask == 0xFF;
    return r;
  }();
  return f;
}

bool ShapeAvailable(::Display* dpy) {
  static int state = -1;  // ShapeInput needs version 1.1
  if (state < 0) {
    int event = 0, error = 0, major = 0, minor = 0;
    state = XShapeQueryExtension(dpy, &event, &error) && XShapeQueryVersion(dpy, &major, &minor) &&
            (major > 1 || (major == 1 && minor >= 1));
  }
  return state == 1;
}

// YX-banded: sorted by top, then left; rectangles of one band share top and bottom
// and do not overlap; bands do not overlap.
bool YXBandedOrder(std::span<const os::Rect> rects) {
  for (size_t i = 1; i < rects.size(); ++i) {
    const os::Rect& a = rects[i - 1];
    const os::Rect& b = rects[i];
    if (b.Top == a.Top) {
      if (b.Bottom != a.Bottom || b.Left < a.Right) return false;
    } else if (b.Top < a.Bottom) {
      return false;
    }
  }
  return true;
}

std::string ProgramName() {
  if (const char* n = std::getenv("RESOURCE_NAME"); n && *n) return n;  // ICCCM's override
  return program_invocation_short_name && *program_invocation_short_name ? program_invocation_short_name
                                                                         : "project1";
}

// UTF-8 to Latin-1 for the legacy STRING properties; false if it holds anything else.
bool ToLatin1(const std::string& utf8, std::string& out) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    const os::utf8::Char c = os::utf8::At(utf8, i);
    if (!c.Valid || c.Code > 0xFF) return false;
    out += char(c.Code);
    i += c.Length;
  }
  return true;
}

class X11Window final : public os::Window {
 public:
  X11Window(os::WindowListener& listener, os::Rect bounds);
  ~X11Window() override;

  void SetBounds(os::Rect outer) override;
  os::Rect Bounds() const override { return bounds_; }
  void SetTitle(const std::string& utf8) override;
  void SetIcon(os::PixelView argb) override;
  void Show(os::ShowMode mode) override;
  bool Visible() const override { return visible_; }
  bool SetRegion(std::span<const os::Rect> rects) override;
  bool RemoveRegion() override;
  void Place(const os::Placement& p) override;
  void Present(os::PixelView pixels, os::Point at) override;
  void BeginMove() override;
  void ReleaseCapture() override;
  void SetForeground() override;
  void PostNull() override { posix::Wake(); }
  uintptr_t NativeHandle() const override { return win_; }
  double Scale() const override { return scale_; }

 private:
  void OnEvent(XEvent& e);
  void OnButton(const XButtonEvent& b);
  void OnMotion(const XMotionEvent& m);
  void OnConfigure(const XConfigureEvent& c);
  void SetTopmost(bool on);
  void WriteStateProperty();
  void SendToRoot(Atom type, long l0, long l1, long l2, long l3, long l4);
  void WriteNormalHints();
  os::MoveTracker::Verdict TrackMove(os::MoveTracker::Input what, os::Button b, bool leftHeld);
  void RedrawForAlpha();
  void Rescale();
  os::Point Units(int x, int y) const { return UnitsOf({x, y}, scale_); }

  Display& d_;
  ::Display* dpy_;
  os::WindowListener& listener_;
  ::Window win_ = 0;
  ::Window parent_ = 0;
  GC gc_ = nullptr;
  PixelImage image_;  // the pixels that need converting to the visual's
  double scale_ = 1;
  os::Rect bounds_{0, 0, 1, 1};  // coordinate units
  os::Rect device_{0, 0, 1, 1};  // the window on the screen: DeviceOf(bounds_), as the server has it
  int scaleWatch_ = 0;
  // Shown: mapped, or asked to be and not unmapped since. An iconify or a
  // withdrawal by another client (UnmapNotify) makes it false; events older than
  // our latest Show or Hide (by their request serial) count for nothing.
  bool visible_ = false;
  unsigned long mapSerial_ = 0, unmapSerial_ = 0;
  bool withdrawn_ = true;  // never mapped, or withdrawn since: the WM holds no state for it
  bool topmost_ = false;
  bool shaped_ = false;
  std::vector<os::Rect> region_;  // client device pixels, while shaped_

  os::Rect exposed_;  // union of a burst of Expose events, in device pixels

  posix::DoubleClicks clicks_;

  // BeginMove: through the window manager, or by ourselves (holding the pointer
  // while move_ runs).
  bool wmMove_ = false;
  os::MoveTracker move_;
  os::Point pressRoot_;  // where the last press was, on the screen, in device pixels
};

// Made at its bounds: a window manager may keep a new window at the size it was
// made with (cage's XWayland does), whatever is asked before it is mapped.
X11Window::X11Window(os::WindowListener& listener, os::Rect bounds)
    : d_(Display::Get()), dpy_(d_.Dpy()), listener_(listener), scale_(ScreenScale()) {
  if (bounds.Width() > 0 && bounds.Height() > 0) bounds_ = bounds;
  device_ = DeviceOf(bounds_, scale_);
  const VisualFormat& f = Format(d_);
  XSetWindowAttributes a{};
  // A visual other than the parent's takes no background or border pixmap from it:
  // both are set, and the colormap is the visual's.
  a.background_pixmap = None;  // nothing to clear: every exposed pixel is presented by us
  a.border_pixel = 0;
  a.bit_gravity = NorthWestGravity;
  a.colormap = f.colormap;
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
  win_ = XCreateWindow(dpy_, d_.Root(), device_.Left, device_.Top, unsigned(device_.Width()),
                       unsigned(device_.Height()), 0, f.depth, InputOutput, f.visual,
                       CWBackPixmap | CWBorderPixel | CWBitGravity | CWColormap | CWEventMask, &a);
  parent_ = d_.Root();
  gc_ = XCreateGC(dpy_, win_, 0, nullptr);
  image_.Init(dpy_, f.visual, f.depth);

  // No frame.
  long motif[5] = {2, 0, 0, 0, 0};
  XChangeProperty(dpy_, win_, d_.A("_MOTIF_WM_HINTS"), d_.A("_MOTIF_WM_HINTS"), 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);

  std::string name = ProgramName();
  std::string cls = "Project1";
  XClassHint classHint{name.data(), cls.data()};
  XSetClassHint(dpy_, win_, &classHint);

  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = NormalState;
  XSetWMHints(dpy_, win_, &hints);
  WriteNormalHints();

  Atom protocols[2] = {d_.A("WM_DELETE_WINDOW"), d_.A("_NET_WM_PING")};
  XSetWMProtocols(dpy_, win_, protocols, 2);

  long pid = getpid();
  XChangeProperty(dpy_, win_, d_.A("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0)
    XChangeProperty(dpy_, win_, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<unsigned char*>(host), int(std::strlen(host)));

  long type = long(d_.A("_NET_WM_WINDOW_TYPE_NORMAL"));
  XChangeProperty(dpy_, win_, d_.A("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);

  d_.Watch(win_, [this](XEvent& e) { OnEvent(e); });
  scaleWatch_ = WatchScale([this] { Rescale(); });
}

X11Window::~X11Window() {
  UnwatchScale(scaleWatch_);
  d_.Unwatch(win_);
  if (gc_) XFreeGC(dpy_, gc_);
  XDestroyWindow(dpy_, win_);
  XFlush(dpy_);
}

void X11Window::WriteNormalHints() {
  XSizeHints* h = XAllocSizeHints();
  if (!h) return;
  // The form has no sizing border: a fixed size is what makes tiling managers and
  // compositors float it at its own size instead of tiling it.
  h->flags = USPosition | USSize | PPosition | PSize | PMinSize | PMaxSize;
  h->x = device_.Left;  // obsolete fields, still read by some window managers
  h->y = device_.Top;
  h->width = h->min_width = h->max_width = device_.Width();
  h->height = h->min_height = h->max_height = device_.Height();
  XSetWMNormalHints(dpy_, win_, h);
  XFree(h);
}

void X11Window::SetBounds(os::Rect r) {
  const int w = std::clamp(r.Width(), 1, 32767), h = std::clamp(r.Height(), 1, 32767);
  bounds_ = {r.Left, r.Top, r.Left + w, r.Top + h};
  device_ = DeviceOf(bounds_, scale_);
  device_.Right = device_.Left + std::clamp(device_.Width(), 1, 32767);
  device_.Bottom = device_.Top + std::clamp(device_.Height(), 1, 32767);
  WriteNormalHints();
  XMoveResizeWindow(dpy_, win_, device_.Left, device_.Top, unsigned(device_.Width()),
                    unsigned(device_.Height()));
}

// The screen's scale changed: the same units at the new one, and the owner
// presents everything again, its region too (the old one is in the old scale's
// device pixels until then).
void X11Window::Rescale() {
  const double scale = ScreenScale();
  if (scale == scale_) return;
  scale_ = scale;
  if (move_.Moving()) {  // it ran in the old scale's pixels
    move_.End();
    XUngrabPointer(dpy_, CurrentTime);
  }
  SetBounds(bounds_);
  XFlush(dpy_);
  listener_.OnScaleChanged();
}

void X11Window::SetTitle(const std::string& utf8) {
  Atom utf8Type = d_.A("UTF8_STRING");
  auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  for (const char* p : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
    XChangeProperty(dpy_, win_, d_.A(p), utf8Type, 8, PropModeReplace, bytes, int(utf8.size()));
  std::string latin1;
  bool isLatin1 = ToLatin1(utf8, latin1);
  const std::string& legacy = isLatin1 ? latin1 : utf8;
  Atom legacyType = isLatin1 ? XA_STRING : utf8Type;
  for (Atom p : {XA_WM_NAME, XA_WM_ICON_NAME})
    XChangeProperty(dpy_, win_, p, legacyType, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(legacy.data()), int(legacy.size()));
}

void X11Window::SetIcon(os::PixelView argb) {
  Atom prop = d_.A("_NET_WM_ICON");
  if (!argb.Pixels || argb.Width <= 0 || argb.Height <= 0 || argb.Width > 1024 || argb.Height > 1024) {
    XDeleteProperty(dpy_, win_, prop);
    return;
  }
  // Format 32 properties travel as longs on the client side.
  std::vector<unsigned long> data;
  data.reserve(2 + size_t(argb.Width) * size_t(argb.Height));
  data.push_back(unsigned(argb.Width));
  data.push_back(unsigned(argb.Height));
  for (int y = 0; y < argb.Height; ++y)
    for (int x = 0; x < argb.Width; ++x) data.push_back(argb.Pixels[size_t(y) * size_t(argb.Stride) + x]);
  XChangeProperty(dpy_, win_, prop, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), int(data.size()));
}

void X11Window::Show(os::ShowMode mode) {
  if (mode == os::ShowMode::Hide) {
    if (withdrawn_) return;
    visible_ = false;
    withdrawn_ = true;
    unmapSerial_ = NextRequest(dpy_);
    XWithdrawWindow(dpy_, win_, d_.Screen());
    XFlush(dpy_);
    return;
  }
  visible_ = true;
  if (withdrawn_) {
    // The window manager forgot everything when it let the window go: where it is,
    // and that it stays above.
    withdrawn_ = false;
    WriteStateProperty();
    WriteNormalHints();
    XMoveWindow(dpy_, win_, device_.Left, device_.Top);
  }
  mapSerial_ = NextRequest(dpy_);
  XMapWindow(dpy_, win_);  // also brings back an iconified window
  if (topmost_)
    SendToRoot(d_.A("_NET_WM_STATE"), 1, long(d_.A("_NET_WM_STATE_ABOVE")), 0, kSourceApplication, 0);
  XFlush(dpy_);
}

void X11Window::WriteStateProperty() {
  Atom prop = d_.A("_NET_WM_STATE");
  if (!topmost_) {
    XDeleteProperty(dpy_, win_, prop);
    return;
  }
  long above = long(d_.A("_NET_WM_STATE_ABOVE"));
  XChangeProperty(dpy_, win_, prop, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&above),
                  1);
}

void X11Window::SendToRoot(Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = win_;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(dpy_, d_.Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void X11Window::SetTopmost(bool on) {
  topmost_ = on;
  if (withdrawn_) {
    WriteStateProperty();  // EWMH: a client sets the property itself only while withdrawn
    return;
  }
  SendToRoot(d_.A("_NET_WM_STATE"), on ? 1 : 0, long(d_.A("_NET_WM_STATE_ABOVE")), 0, kSourceApplication, 0);
  XFlush(dpy_);
}

void X11Window::Place(const os::Placement& p) {
  if (p.Z == os::ZOrder::Topmost)
    SetTopmost(true);
  else if (p.Z == os::ZOrder::NotTopmost)
    SetTopmost(false);
  if (p.Move || p.Resize) {
    const os::Rect& r = p.Bounds;
    os::Rect b = bounds_;
    if (p.Move) b = {r.Left, r.Top, r.Left + b.Width(), r.Top + b.Height()};
    if (p.Resize) b.Right = b.Left + r.Width(), b.Bottom = b.Top + r.Height();
    SetBounds(b);
  }
}

bool X11Window::SetRegion(std::span<const os::Rect> rects) {
  if (!ShapeAvailable(dpy_)) return false;
  std::vector<XRectangle> xr;
  xr.reserve(rects.size());
  for (const os::Rect& r : rects) {
    if (r.Empty()) continue;
    if (r.Left < SHRT_MIN || r.Top < SHRT_MIN || r.Right > SHRT_MAX || r.Bottom > SHRT_MAX) return false;
    xr.push_back({short(r.Left), short(r.Top), static_cast<unsigned short>(r.Width()),
                  static_cast<unsigned short>(r.Height())});
  }
  // The server refuses a wrong ordering hint; an unbanded list is still a valid shape.
  int ordering = YXBandedOrder(rects) ? YXBanded : Unsorted;
  XShapeCombineRectangles(dpy_, win_, ShapeBounding, 0, 0, xr.data(), int(xr.size()), ShapeSet, ordering);
  XShapeCombineRectangles(dpy_, win_, ShapeInput, 0, 0, xr.data(), int(xr.size()), ShapeSet, ordering);
  const bool changed = !shaped_ || !std::ranges::equal(region_, rects);
  shaped_ = true;
  region_.assign(rects.begin(), rects.end());
  if (changed) RedrawForAlpha();
  XFlush(dpy_);
  return true;
}

bool X11Window::RemoveRegion() {
  if (!ShapeAvailable(dpy_)) return true;  // never shaped
  XShapeCombineMask(dpy_, win_, ShapeBounding, 0, 0, None, ShapeSet);
  XShapeCombineMask(dpy_, win_, ShapeInput, 0, 0, None, ShapeSet);
  const bool changed = shaped_;
  shaped_ = false;
  region_.clear();
  if (changed) RedrawForAlpha();
  XFlush(dpy_);
  return true;
}

// The alpha of every pixel on the screen follows the old region: the whole window
// is to be presented again. Exposures come only while it is viewable, and a map
// exposes it anyway.
void X11Window::RedrawForAlpha() {
  if (Format(d_).alpha) XClearArea(dpy_, win_, 0, 0, 0, 0, True);
}

void X11Window::Present(os::PixelView pv, os::Point at) {
  if (!pv.Pixels || pv.Stride < pv.Width) return;
  // The part that falls on the client area, and where it starts in the pixels.
  const os::Rect area = pv.PlacedOn(at, device_.Width(), device_.Height());
  if (area.Empty()) return;
  const int sx = area.Left - at.X, sy = area.Top - at.Y;
  const VisualFormat& f = Format(d_);
  const int w = area.Width(), h = area.Height();

  if (f.direct) {
    // The caller's memory as it is, never freed by Xlib: the XImage is ours, on the stack.
    XImage img{};
    img.format = ZPixmap;
    img.byte_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst;
    img.bitmap_unit = 32;
    img.bitmap_bit_order = img.byte_order;
    img.bitmap_pad = 32;
    img.depth = f.depth;
    img.bits_per_pixel = 32;
    img.red_mask = f.visual->red_mask;
    img.green_mask = f.visual->green_mask;
    img.blue_mask = f.visual->blue_mask;
    img.width = pv.Width;
    img.height = pv.Height;
    img.bytes_per_line = pv.Stride * 4;
    img.data = reinterpret_cast<char*>(const_cast<uint32_t*>(pv.Pixels));
    if (!XInitImage(&img)) return;
    XPutImage(dpy_, win_, gc_, &img, sx, sy, area.Left, area.Top, unsigned(w), unsigned(h));
  } else {
    std::vector<uint32_t> converted(size_t(w) * size_t(h));
    // On our own visual with alpha the outline is in the alpha as well as in the
    // shape; on a default visual that has alpha, the shape alone makes it.
    os::ApplyRegionAlpha(pv.Pixels + size_t(sy) * size_t(pv.Stride) + size_t(sx), pv.Stride, converted.data(),
                         w, area, region_, f.alpha && shaped_);
    image_.Put(win_, gc_, converted.data(), w, area.Left, area.Top, w, h);
  }
  XFlush(dpy_);
}

void X11Window::BeginMove() {
  // Only a move for a press that is still held makes sense; the press came just before.
  const os::Point screen = pressRoot_;
  if (d_.WmSupports("_NET_WM_MOVERESIZE")) {
    XUngrabPointer(dpy_, CurrentTime);
    SendToRoot(d_.A("_NET_WM_MOVERESIZE"), screen.X, screen.Y, kMoveResizeMove, Button1, kSourceApplication);
    XFlush(dpy_);
    wmMove_ = true;
    return;
  }
  // The implicit grab may have been released (ReleaseCapture): take the pointer again
  // so that the moves keep coming when it leaves the window.
  XGrabPointer(dpy_, win_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
               GrabModeAsync, None, None, CurrentTime);
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  const bool held =
      XQueryPointer(dpy_, d_.Root(), &root, &child, &rx, &ry, &wx, &wy, &mask) && (mask & Button1Mask);
  if (!move_.Begin(held, screen, {device_.Left, device_.Top})) {
    XUngrabPointer(dpy_, CurrentTime);  // released before we got hold of it
    XFlush(dpy_);
  }
}

// The move's rules (os/MoveTracker.h) for one pointer event; the pointer goes back
// when the move ends.
os::MoveTracker::Verdict X11Window::TrackMove(os::MoveTracker::Input what, os::Button b, bool leftHeld) {
  if (!move_.Moving()) return os::MoveTracker::Verdict::Pass;
  const os::MoveTracker::Verdict v = move_.On(what, b, leftHeld);
  if (!move_.Moving()) {
    XUngrabPointer(dpy_, CurrentTime);
    XFlush(dpy_);
  }
  return v;
}

void X11Window::ReleaseCapture() {
  XUngrabPointer(dpy_, CurrentTime);
  XFlush(dpy_);
}

void X11Window::SetForeground() {
  if (d_.WmSupports("_NET_ACTIVE_WINDOW")) {
    SendToRoot(d_.A("_NET_ACTIVE_WINDOW"), kSourceApplication, long(d_.LastTime()), 0, 0, 0);
  } else if (visible_) {
    XRaiseWindow(dpy_, win_);
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
  }
  XFlush(dpy_);
}

unsigned ShiftFromState(unsigned state) {
  unsigned s = 0;
  if (state & ShiftMask) s |= os::ShiftKey;
  if (state & ControlMask) s |= os::CtrlKey;
  if (state & Mod1Mask) s |= os::AltKey;
  if (state & Button1Mask) s |= os::LeftHeld;
  if (state & Button2Mask) s |= os::MiddleHeld;
  if (state & Button3Mask) s |= os::RightHeld;
  return s;
}

void X11Window::OnButton(const XButtonEvent& b) {
  if (b.button < Button1 || b.button > Button3) return;  // 4-7: the wheel
  const bool press = b.type == ButtonPress;
  os::MouseEvent m;
  m.What = press ? os::MouseEvent::Down : os::MouseEvent::Up;
  m.Btn = b.button == Button1   ? os::Button::Left
          : b.button == Button2 ? os::Button::Middle
                                : os::Button::Right;
  const unsigned held = b.button == Button1   ? os::LeftHeld
                        : b.button == Button2 ? os::MiddleHeld
                                              : os::RightHeld;
  // X reports the state before the event; the listener wants it after.
  m.Shift = ShiftFromState(b.state);
  m.Shift = press ? m.Shift | held : m.Shift & ~held;
  m.Client = Units(b.x, b.y);
  m.Screen = Units(b.x_root, b.y_root);

  if (TrackMove(press ? os::MoveTracker::Input::Press : os::MoveTracker::Input::Release, m.Btn,
                m.Shift & os::LeftHeld) == os::MoveTracker::Verdict::Swallow)
    return;
  if (press) {
    wmMove_ = false;  // a move the window manager ran has ended by now
    pressRoot_ = {b.x_root, b.y_root};
    if (clicks_.Press(b.button, b.time, b.x_root, b.y_root)) m.Shift |= os::DoubleClick;
  } else if (b.button == Button1 && wmMove_) {
    // The move took the press; its release ends it, as the system's move loop would
    // swallow it. A release that reaches us while the window manager moves means the
    // button went up before the manager took the pointer.
    SendToRoot(d_.A("_NET_WM_MOVERESIZE"), b.x_root, b.y_root, kMoveResizeCancel, Button1,
               kSourceApplication);
    wmMove_ = false;
    XFlush(dpy_);
    return;
  }
  listener_.OnMouse(m);
}

void X11Window::OnMotion(const XMotionEvent& mo) {
  if (TrackMove(os::MoveTracker::Input::Motion, os::Button::Left, mo.state & Button1Mask) ==
      os::MoveTracker::Verdict::Move) {
    // In device pixels: the window goes with the pointer pixel for pixel.
    const os::Point p = move_.Position({mo.x_root, mo.y_root});
    device_ = {p.X, p.Y, p.X + device_.Width(), p.Y + device_.Height()};
    const os::Point u = Units(p.X, p.Y);
    bounds_ = {u.X, u.Y, u.X + bounds_.Width(), u.Y + bounds_.Height()};
    XMoveWindow(dpy_, win_, p.X, p.Y);
    listener_.OnMoved(u);
    return;
  }
  os::MouseEvent m;
  m.What = os::MouseEvent::Move;
  m.Shift = ShiftFromState(mo.state);
  m.Client = Units(mo.x, mo.y);
  m.Screen = Units(mo.x_root, mo.y_root);
  listener_.OnMouse(m);
}

void X11Window::OnConfigure(const XConfigureEvent& c) {
  // The units stay where their device pixels are what the server says; where they
  // are not, the units are those of the server's pixels.
  os::Rect d = device_;
  d.Right = d.Left + c.width;
  d.Bottom = d.Top + c.height;
  // Coordinates are the root's in the window manager's synthetic events and while
  // we are not reparented; in a real event inside a frame they are the frame's.
  if (c.send_event || parent_ == d_.Root()) d = {c.x, c.y, c.x + c.width, c.y + c.height};
  os::Rect b = bounds_;
  if (d.Width() != device_.Width()) b.Right = b.Left + std::max(UnitAt(d.Width(), scale_), 1);
  if (d.Height() != device_.Height()) b.Bottom = b.Top + std::max(UnitAt(d.Height(), scale_), 1);
  bool moved = false;
  if (d.Left != device_.Left || d.Top != device_.Top) {
    const os::Point u = Units(d.Left, d.Top);
    moved = u.X != b.Left || u.Y != b.Top;
    b = {u.X, u.Y, u.X + b.Width(), u.Y + b.Height()};
  }
  device_ = d;
  bounds_ = b;
  if (moved) listener_.OnMoved({b.Left, b.Top});
}

void X11Window::OnEvent(XEvent& e) {
  switch (e.type) {
    case Expose: {
      const XExposeEvent& x = e.xexpose;
      os::Rect r{x.x, x.y, x.x + x.width, x.y + x.height};
      if (exposed_.Empty()) {
        exposed_ = r;
      } else {
        exposed_ = {std::min(exposed_.Left, r.Left), std::min(exposed_.Top, r.Top),
                    std::max(exposed_.Right, r.Right), std::max(exposed_.Bottom, r.Bottom)};
      }
      if (x.count == 0) {
        const os::Rect dirty = UnitsAround(exposed_, scale_);
        exposed_ = {};
        listener_.OnPaint(dirty);
      }
      break;
    }
    case ButtonPress:
    case ButtonRelease:
      OnButton(e.xbutton);
      break;
    case MotionNotify: {
      // Only the latest of a run of moves matters.
      if (XEventsQueued(dpy_, QueuedAlready) > 0) {
        XEvent next;
        XPeekEvent(dpy_, &next);
        if (next.type == MotionNotify && next.xmotion.window == win_ && next.xmotion.state == e.xmotion.state)
          break;
      }
      OnMotion(e.xmotion);
      break;
    }
    case ConfigureNotify:
      OnConfigure(e.xconfigure);
      break;
    case ReparentNotify:
      parent_ = e.xreparent.parent;
      break;
    case MapNotify:
      if (e.xmap.serial >= unmapSerial_) visible_ = true;
      break;
    case UnmapNotify:
      if (e.xunmap.serial >= mapSerial_) visible_ = false;
      TrackMove(os::MoveTracker::Input::Lost, os::Button::Left, false);
      break;
    case ClientMessage: {
      const XClientMessageEvent& c = e.xclient;
      if (c.message_type != d_.A("WM_PROTOCOLS") || c.format != 32) break;
      if (Atom(c.data.l[0]) == d_.A("WM_DELETE_WINDOW")) {
        listener_.OnCloseRequest();
      } else if (Atom(c.data.l[0]) == d_.A("_NET_WM_PING")) {
        XEvent reply = e;
        reply.xclient.window = d_.Root();
        XSendEvent(dpy_, d_.Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &reply);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

std::unique_ptr<os::Window> CreateTopLevel(os::WindowListener& listener, os::Rect bounds) {
  return std::make_unique<X11Window>(listener, bounds);
}

}  // namespace os::x11
