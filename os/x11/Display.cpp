// The X connection and the one dispatch table of the X11 back end.
// Supports: one display, the default screen, atoms interned in one round trip at
// start-up, non-fatal X errors, EWMH capability checks against a live window manager.
// The server going away (killed, the session's end) ends the program through the
// loop (posix::EndWithFault), its forms torn down as on any other end.
// Does not: reconnect after the server goes away, use more than one screen.
#include "os/x11/Display.h"

#include <X11/Xatom.h>
#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <stdexcept>

#include "os/posix/EventLoop.h"
#include "os/posix/Instance.h"
#include "os/x11/Xlib.h"

namespace os::x11 {

namespace {

int firstError = 0;  // since the last SyncError

int OnXError(::Display* dpy, XErrorEvent* e) {
  if (firstError == 0) firstError = e->error_code;
  if (std::getenv("P1_X11_DEBUG")) {
    char text[128];
    XGetErrorText(dpy, e->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d.%d, resource 0x%lx)\n", text, e->request_code,
                 e->minor_code, e->resourceid);
  }
  return 0;
}

std::string LostMessage(::Display* dpy) {
  return std::string("lost the connection to the X display ") + DisplayString(dpy);
}

// Xlib calls its I/O error handler, then the exit handler, once the connection
// fails; after that every call on it does nothing. Ours end the program from the
// loop: the forms go down as on any other end, and nothing is printed but main's
// one line.
int OnIOError(::Display*) {
  return 0;
}
void OnConnectionLost(::Display* dpy, void*) {
  posix::EndWithFault(LostMessage(dpy));
}

// Where libX11 has no exit handler (before 1.8) this one must not return: it does
// what must not be left behind and ends the process at once.
int OnIOErrorNoReturn(::Display* dpy) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, LostMessage(dpy).c_str());
  posix::ReleaseInstances();
  std::_Exit(1);
}

// Everything the back end asks for on a normal start, so that start-up costs one
// round trip instead of one per atom.
constexpr const char* kPreload[] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_STATE",
    "UTF8_STRING",
    "_MOTIF_WM_HINTS",
    "_NET_SUPPORTED",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_NAME",
    "_NET_WM_ICON_NAME",
    "_NET_WM_ICON",
    "_NET_WM_PID",
    "_NET_WM_PING",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_MOVERESIZE",
    "_NET_ACTIVE_WINDOW",
    "_NET_SYSTEM_TRAY_OPCODE",
    "_NET_SYSTEM_TRAY_VISUAL",
    "_NET_SYSTEM_TRAY_ORIENTATION",
    "_XEMBED",
    "_XEMBED_INFO",
    "MANAGER",
    "_XSETTINGS_SETTINGS",
};

}  // namespace

Display& Display::Get() {
  // Never destroyed: windows and timers may outlive any static destruction order.
  static Display* d = new Display();
  return *d;
}

Display::Display() {
  if (std::string why; !LoadXlib(why)) throw std::runtime_error(why);
  dpy_ = XOpenDisplay(nullptr);
  if (!dpy_) {
    const char* env = std::getenv("DISPLAY");
    if (!env || !*env) throw std::runtime_error("cannot open display (DISPLAY is not set)");
    throw std::runtime_error(std::string("cannot open display \"") + env + "\" (is DISPLAY set?)");
  }
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(SetIOErrorExitHandler(dpy_, &OnConnectionLost, nullptr) ? &OnIOError
                                                                             : &OnIOErrorNoReturn);
  screen_ = DefaultScreen(dpy_);
  root_ = RootWindow(dpy_, screen_);

  std::string tray = "_NET_SYSTEM_TRAY_S" + std::to_string(screen_);
  std::string settings = "_XSETTINGS_S" + std::to_string(screen_);
  constexpr int n = static_cast<int>(std::size(kPreload));
  char* names[n + 2];
  for (int i = 0; i < n; ++i) names[i] = const_cast<char*>(kPreload[i]);
  names[n] = tray.data();
  names[n + 1] = settings.data();
  Atom atoms[n + 2];
  if (XInternAtoms(dpy_, names, n + 2, False, atoms)) {
    for (int i = 0; i < n + 2; ++i) atoms_.emplace(names[i], atoms[i]);
  }
}

Atom Display::A(const char* name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  Atom a = XInternAtom(dpy_, name, False);
  atoms_.emplace(name, a);
  return a;
}

namespace {

// The window named by `prop` on `w`, or 0.
::Window WindowProperty(::Display* dpy, ::Window w, Atom prop) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ::Window result = 0;
  if (XGetWindowProperty(dpy, w, prop, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      type == XA_WINDOW && format == 32 && count == 1)
    result = reinterpret_cast<unsigned long*>(data)[0];
  if (data) XFree(data);
  return result;
}

}  // namespace

bool Display::WmSupports(const char* atomName) {
  if (!wmKnown_) ReadWmSupported();
  return std::find(wmSupported_.begin(), wmSupported_.end(), A(atomName)) != wmSupported_.end();
}

void Display::ReadWmSupported() {
  // Watched before they are read, so that no change after the read goes unseen:
  // a new manager sets both root properties; one that ends only destroys its window.
  AddRootMask(PropertyChangeMask);
  wmKnown_ = true;
  wmSupported_.clear();
  // _NET_SUPPORTED outlives a window manager that exits; trust it only while the
  // check window named on the root still names itself (EWMH). A stale name may be
  // any window by now, even one of ours, whose event mask selecting would replace:
  // select only on a window that names itself, then make sure it still lives.
  const Atom check = A("_NET_SUPPORTING_WM_CHECK");
  const ::Window wm = WindowProperty(dpy_, root_, check);
  if (!wm || wm == root_ || WindowProperty(dpy_, wm, check) != wm) return;
  XSelectInput(dpy_, wm, StructureNotifyMask);  // anew: a new manager's window may reuse an old id
  wmCheck_ = wm;
  if (WindowProperty(dpy_, wm, check) != wm) return;

  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy_, root_, A("_NET_SUPPORTED"), 0, 4096, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_ATOM && format == 32) {
    const auto* list = reinterpret_cast<unsigned long*>(data);
    wmSupported_.assign(list, list + count);
  }
  if (data) XFree(data);
}

void Display::Watch(::Window w, std::function<void(XEvent&)> handler) {
  if (w == root_) {
    rootHandlers_.push_back(std::move(handler));
    return;
  }
  handlers_[w] = std::move(handler);
}

void Display::Unwatch(::Window w) {
  // Root handlers stay: they are a shared list and several files add to it.
  handlers_.erase(w);
}

void Display::WatchRoot(std::function<void(XEvent&)> handler) {
  rootHandlers_.push_back(std::move(handler));
}

void Display::AddRootMask(long mask) {
  if ((rootMask_ | mask) == rootMask_) return;
  rootMask_ |= mask;
  XSelectInput(dpy_, root_, rootMask_);
}

int Display::SyncError() {
  XSync(dpy_, False);
  int e = firstError;
  firstError = 0;
  return e;
}

void Display::Dispatch(XEvent& e) {
  switch (e.type) {
    case ButtonPress:
    case ButtonRelease:
      lastTime_ = e.xbutton.time;
      break;
    case MotionNotify:
      lastTime_ = e.xmotion.time;
      break;
    case KeyPress:
    case KeyRelease:
      lastTime_ = e.xkey.time;
      break;
    case EnterNotify:
    case LeaveNotify:
      lastTime_ = e.xcrossing.time;
      break;
    case PropertyNotify:
      // The root's properties change at other clients' doing: not a time for our requests.
      if (e.xproperty.window != root_) {
        lastTime_ = e.xproperty.time;
      } else if (e.xproperty.atom == A("_NET_SUPPORTING_WM_CHECK") ||
                 e.xproperty.atom == A("_NET_SUPPORTED")) {
        wmKnown_ = false;
      }
      break;
    case DestroyNotify:
      if (wmCheck_ && e.xdestroywindow.window == wmCheck_) wmKnown_ = false;
      break;
    case SelectionClear:
      lastTime_ = e.xselectionclear.time;
      break;
    default:
      break;
  }
  ::Window w = e.xany.window;
  if (w == root_) {
    // By index: a handler may add another while we walk the list.
    for (size_t i = 0; i < rootHandlers_.size(); ++i) {
      auto h = rootHandlers_[i];
      h(e);
    }
    return;
  }
  auto it = handlers_.find(w);
  if (it == handlers_.end()) return;
  auto h = it->second;  // a copy: the handler may Unwatch (and so destroy) itself
  h(e);
}

}  // namespace os::x11
