// The one owner of the X connection in the X11 back end. Every other file of the
// back end reaches the server through it, and registers the windows whose events
// it wants: native events are dispatched through one table, keyed by window.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace os::x11 {

class Display {
 public:
  // Opens the connection named by $DISPLAY; throws std::runtime_error
  // ("cannot open display ...") when there is none.
  static Display& Get();

  ::Display* Dpy() const { return dpy_; }
  int Screen() const { return screen_; }
  ::Window Root() const { return root_; }
  Atom A(const char* name);  // interned once, cached
  // Listed in _NET_SUPPORTED by a running window manager. Read once, and again only
  // after the root's properties say the manager or its list changed, or it ended.
  bool WmSupports(const char* atomName);

  // Routes every event for `w` to `handler` until Unwatch. Events for the root
  // window go to every handler registered with Watch(Root(), ...) as a list.
  void Watch(::Window w, std::function<void(XEvent&)> handler);
  void Unwatch(::Window w);
  void WatchRoot(std::function<void(XEvent&)> handler);  // adds one; never removed

  void Dispatch(XEvent& e);  // one event through the table
  Time LastTime() const { return lastTime_; }

  // Root-window event masks are shared by everyone on this connection, and
  // XSelectInput replaces rather than adds: select on the root only through this.
  void AddRootMask(long mask);
  // X errors never end the program here (a tray manager or a window may vanish
  // under us); they are recorded. XSyncs, then returns the error code of the
  // first error since the previous call, 0 if there was none.
  int SyncError();

 private:
  Display();
  void ReadWmSupported();
  ::Display* dpy_ = nullptr;
  int screen_ = 0;
  ::Window root_ = 0;
  Time lastTime_ = 0;
  std::unordered_map<std::string, Atom> atoms_;
  std::unordered_map<::Window, std::function<void(XEvent&)>> handlers_;
  std::vector<std::function<void(XEvent&)>> rootHandlers_;
  long rootMask_ = 0;
  bool wmKnown_ = false;  // wmSupported_ is current
  ::Window wmCheck_ = 0;  // the manager's check window, watched for its end
  std::vector<Atom> wmSupported_;
};

}  // namespace os::x11
