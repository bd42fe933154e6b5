// The popup menu on X11: an override-redirect window painted into our own pixel
// buffer, run modally with the pointer and keyboard grabbed, placed inside the work
// area of the monitor that holds its point, so that it covers no panel and stays
// on that monitor. Everything here is in device pixels: the menu is measured and
// painted at the screen's scale (its text at the scaled size, not enlarged).
//
// The loop turns the Linux event loop (WaitAndDispatchOnce): events for other
// windows are dispatched and the timers keep firing, so the tray animation and the
// exposes of the other windows go on while the menu is open. Both grabs report
// every pointer and key event to the menu window (owner_events False), so nothing
// has to be filtered before dispatch: a press on another of our windows arrives as
// a press outside the menu.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <memory>
#include <vector>

#include "os/Monitors.h"
#include "os/freetype/FreeTypeText.h"
#include "os/menu/MenuLayout.h"
#include "os/posix/EventLoop.h"
#include "os/x11/Display.h"
#include "os/x11/PixelImage.h"
#include "os/x11/Services.h"

namespace os::x11 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOpen = -2;  // no result yet
constexpr auto kOpeningReleaseWindow = std::chrono::milliseconds(200);
constexpr auto kGrabFor = std::chrono::milliseconds(500);  // another client's grab may linger
constexpr int kGrabRetryMs = 20;
constexpr auto kSwallowReleaseFor = std::chrono::milliseconds(1000);
constexpr long kPointerMask =
    ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;

class PopupMenu {
 public:
  PopupMenu(std::span<const os::MenuItem> items, os::Point at) : items_(items), at_(at) {}
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;
  ~PopupMenu() { Close(); }

  int Run();

 private:
  void Open();
  void Close();
  bool TryGrab();
  void OnEvent(XEvent& e);  // every event for the menu window, pointer and keys included
  void OnKey(XKeyEvent& k);
  void DismissByPress(unsigned button);
  void SetHighlight(int i);
  void Repaint();
  void Present();

  std::span<const os::MenuItem> items_;
  os::Point at_;
  menu::Layout layout_;
  std::vector<os::TextMask> masks_;
  std::vector<uint32_t> pixels_;

  Display& d_ = Display::Get();
  ::Window win_ = 0;
  GC gc_ = nullptr;
  PixelImage image_;
  bool pointerGrabbed_ = false, keyboardGrabbed_ = false;

  int highlight_ = -1;
  int result_ = kOpen;
  bool movedIntoItem_ = false;  // the pointer has highlighted an item
  bool openingPress_ = false;   // a button was down when the menu opened
  unsigned swallowButton_ = 0;  // the press outside that closed the menu: its release is ours too
  Clock::time_point swallowUntil_;
  Clock::time_point openedAt_;
};

int PopupMenu::Run() {
  if (items_.empty()) return -1;

  // The text first: a failing engine throws before anything is on the screen.
  layout_ = menu::Measure(os::freetype::Engine(), items_, masks_, ScreenScale());
  pixels_.assign(static_cast<size_t>(layout_.Width) * layout_.Height, menu::kBackground);

  Open();
  const auto grabUntil = Clock::now() + kGrabFor;
  for (;;) {
    if (posix::Quitting()) {
      result_ = -1;  // the program is ending: a command chosen elsewhere ended it
      break;
    }
    if (result_ == kOpen) {
      if (!pointerGrabbed_ || !keyboardGrabbed_) {
        TryGrab();
        if (!pointerGrabbed_ && Clock::now() >= grabUntil) {
          result_ = -1;  // a menu that can't see the clicks outside it could never be dismissed
          break;
        }
      }
    } else if (!swallowButton_ || Clock::now() >= swallowUntil_) {
      break;
    }
    // Keep trying a grab another client still holds (the menu works without the
    // keyboard, so that one is given up on with time); else wait for events.
    int wait = -1;
    if (!pointerGrabbed_ || (!keyboardGrabbed_ && Clock::now() < grabUntil)) wait = kGrabRetryMs;
    if (result_ != kOpen)
      wait = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(swallowUntil_ - Clock::now()).count() + 1);
    posix::WaitAndDispatchOnce(wait);
  }
  int chosen = result_;
  Close();
  return chosen;
}

// The work area of the monitor that holds the point; the whole screen where no
// monitor is known.
os::Rect PopupArea(Display& d, os::Point at) {
  if (const std::optional<os::Rect> area = os::PopupArea(DeviceMonitors(), at)) return *area;
  return {0, 0, DisplayWidth(d.Dpy(), d.Screen()), DisplayHeight(d.Dpy(), d.Screen())};
}

void PopupMenu::Open() {
  ::Display* dpy = d_.Dpy();
  const int screen = d_.Screen();
  os::Point pos = menu::Place(at_, layout_.Width, layout_.Height, PopupArea(d_, at_));

  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.save_under = True;
  a.background_pixmap = None;  // we paint every pixel
  a.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | kPointerMask;
  win_ = XCreateWindow(dpy, d_.Root(), pos.X, pos.Y, static_cast<unsigned>(layout_.Width),
                       static_cast<unsigned>(layout_.Height), 0, CopyFromParent, InputOutput, CopyFromParent,
                       CWOverrideRedirect | CWSaveUnder | CWBackPixmap | CWEventMask, &a);
  Atom type = d_.A("_NET_WM_WINDOW_TYPE_POPUP_MENU");
  XChangeProperty(dpy, win_, d_.A("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  XClassHint cls{const_cast<char*>("project1-menu"), const_cast<char*>("Project1")};
  XSetClassHint(dpy, win_, &cls);
  gc_ = XCreateGC(dpy, win_, 0, nullptr);
  image_.Init(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen));

  // Every event of the window, pointer and keys included, reaches us through the
  // dispatch table: the loop in Run turns the back end's own loop.
  d_.Watch(win_, [this](XEvent& e) { OnEvent(e); });

  ::Window rootRet, childRet;
  int rx, ry, wx, wy;
  unsigned mask = 0;
  if (XQueryPointer(dpy, d_.Root(), &rootRet, &childRet, &rx, &ry, &wx, &wy, &mask))
    openingPress_ = (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
  openedAt_ = Clock::now();

  Repaint();
  XMapRaised(dpy, win_);
  XSync(dpy, False);  // viewable now (override-redirect), so the grab can take
}

void PopupMenu::Close() {
  if (!win_) return;
  ::Display* dpy = d_.Dpy();
  if (pointerGrabbed_) XUngrabPointer(dpy, CurrentTime);
  if (keyboardGrabbed_) XUngrabKeyboard(dpy, CurrentTime);
  pointerGrabbed_ = keyboardGrabbed_ = false;
  d_.Unwatch(win_);
  if (gc_) XFreeGC(dpy, gc_);
  gc_ = nullptr;
  XDestroyWindow(dpy, win_);
  win_ = 0;
  XFlush(dpy);
}

bool PopupMenu::TryGrab() {
  ::Display* dpy = d_.Dpy();
  // Our own implicit grab (the press on the tray icon) is simply taken over; another
  // client's may hold on a moment longer: AlreadyGrabbed, tried again after a wait.
  // owner_events False: every pointer event comes to the menu, in its coordinates.
  if (!pointerGrabbed_)
    pointerGrabbed_ = XGrabPointer(dpy, win_, False, static_cast<unsigned>(kPointerMask), GrabModeAsync,
                                   GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
  if (!keyboardGrabbed_)
    keyboardGrabbed_ =
        XGrabKeyboard(dpy, win_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  return pointerGrabbed_;
}

void PopupMenu::OnEvent(XEvent& e) {
  if (result_ != kOpen) {
    if (swallowButton_ && e.type == ButtonRelease && e.xbutton.button == swallowButton_) swallowButton_ = 0;
    return;
  }
  switch (e.type) {
    case Expose:
      if (e.xexpose.count == 0) Present();
      break;
    case MotionNotify: {
      XEvent next;  // only the latest position matters
      while (XCheckTypedWindowEvent(d_.Dpy(), win_, MotionNotify, &next)) e = next;
      int i = menu::HitTest(layout_, {e.xmotion.x, e.xmotion.y});
      if (i >= 0 && !menu::Selectable(items_[static_cast<size_t>(i)])) i = -1;
      if (i >= 0) movedIntoItem_ = true;
      SetHighlight(i);
      break;
    }
    case LeaveNotify:
      if (e.xcrossing.mode == NotifyNormal) SetHighlight(-1);
      break;
    case ButtonPress: {
      const XButtonEvent& b = e.xbutton;
      if (b.button < Button1 || b.button > Button3) break;  // the wheel
      if (b.x < 0 || b.y < 0 || b.x >= layout_.Width || b.y >= layout_.Height) DismissByPress(b.button);
      break;
    }
    case ButtonRelease: {
      const XButtonEvent& b = e.xbutton;
      if (b.button < Button1 || b.button > Button3) break;
      const bool opening = openingPress_;
      openingPress_ = false;
      int i = menu::HitTest(layout_, {b.x, b.y});
      if (i < 0 || !menu::Selectable(items_[static_cast<size_t>(i)])) break;
      // The release of the press that opened the menu, with the pointer not yet
      // moved onto an item: a click on the tray icon leaves the menu open.
      if (opening && !movedIntoItem_ && Clock::now() - openedAt_ < kOpeningReleaseWindow) break;
      result_ = i;
      break;
    }
    case KeyPress:
      OnKey(e.xkey);
      break;
    case DestroyNotify:
      if (e.xdestroywindow.window == win_) {
        d_.Unwatch(win_);
        win_ = 0;  // gone under us: nothing left to destroy
        if (gc_) XFreeGC(d_.Dpy(), gc_);
        gc_ = nullptr;
        result_ = -1;
      }
      break;
    case UnmapNotify:
      result_ = -1;
      break;
    default:
      break;
  }
}

void PopupMenu::OnKey(XKeyEvent& k) {
  if (result_ != kOpen) return;
  const menu::KeyResult r = menu::OnKey(items_, highlight_, static_cast<uint32_t>(XLookupKeysym(&k, 0)));
  if (r.Choice)
    result_ = *r.Choice;
  else
    SetHighlight(r.Highlight);
}

// A press outside the menu closes it at once and is used up, its release too (so
// a click on the tray icon that dismisses the menu does not reach the icon). The
// window leaves the screen but stays mapped until then: the grab lasts only while
// it is viewable.
void PopupMenu::DismissByPress(unsigned button) {
  result_ = -1;
  if (!win_ || !pointerGrabbed_) return;
  swallowButton_ = button;
  swallowUntil_ = Clock::now() + kSwallowReleaseFor;
  XMoveWindow(d_.Dpy(), win_, -layout_.Width - 100, -layout_.Height - 100);
  XFlush(d_.Dpy());
}

void PopupMenu::SetHighlight(int i) {
  if (i == highlight_) return;
  highlight_ = i;
  Repaint();
}

void PopupMenu::Repaint() {
  menu::Paint(pixels_.data(), layout_, items_, masks_, highlight_);
  Present();
}

void PopupMenu::Present() {
  if (!win_) return;
  image_.Put(win_, gc_, pixels_.data(), layout_.Width, 0, 0, layout_.Width, layout_.Height);
  XFlush(d_.Dpy());
}

}  // namespace

uint32_t RunPopupMenu(std::span<const os::MenuItem> items, os::Point screenPoint) {
  PopupMenu menu(items, screenPoint);
  const int chosen = menu.Run();
  return chosen >= 0 && size_t(chosen) < items.size() ? items[size_t(chosen)].Id : 0;
}

}  // namespace os::x11
