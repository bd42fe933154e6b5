// Our own definitions of the Xlib functions the back end calls, each forwarding to
// libX11, libXext or libXinerama loaded with dlopen (see Xlib.h). Each
// entry is the function's return type, name, parameters and arguments; taking the
// type of the header's declaration for the table makes a mistyped entry a compile
// error.
#include "os/x11/Xlib.h"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/shape.h>
#include <dlfcn.h>

#include <tuple>

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// clang-format off
#define P1_XLIB_FUNCTIONS(X) \
  X(void, _XEatDataWords, (Display* a, unsigned long b), (a, b)) \
  X(void*, _XGetRequest, (Display* a, CARD8 b, size_t c), (a, b, c)) \
  X(int, _XRead, (Display* a, char* b, long c), (a, b, c)) \
  X(Status, _XReply, (Display* a, xReply* b, int c, Bool d), (a, b, c, d)) \
  X(unsigned long, _XSetLastRequestRead, (Display* a, xGenericReply* b), (a, b)) \
  X(WireToEvent, XESetWireToEvent, (Display* a, int b, WireToEvent c), (a, b, c)) \
  X(int, XAllocColor, (Display* a, Colormap b, XColor* c), (a, b, c)) \
  X(XSizeHints*, XAllocSizeHints, (), ()) \
  X(int, XChangeProperty, (Display* a, Window b, Atom c, Atom d, int e, int f, const unsigned char* g, int h), (a, b, c, d, e, f, g, h)) \
  X(int, XCheckTypedWindowEvent, (Display* a, Window b, int c, XEvent* d), (a, b, c, d)) \
  X(int, XClearArea, (Display* a, Window b, int c, int d, unsigned int e, unsigned int f, int g), (a, b, c, d, e, f, g)) \
  X(int, XClearWindow, (Display* a, Window b), (a, b)) \
  X(Colormap, XCreateColormap, (Display* a, Window b, Visual* c, int d), (a, b, c, d)) \
  X(GC, XCreateGC, (Display* a, Drawable b, unsigned long c, XGCValues* d), (a, b, c, d)) \
  X(XImage*, XCreateImage, (Display* a, Visual* b, unsigned int c, int d, int e, char* f, unsigned int g, unsigned int h, int i, int j), (a, b, c, d, e, f, g, h, i, j)) \
  X(Pixmap, XCreatePixmap, (Display* a, Drawable b, unsigned int c, unsigned int d, unsigned int e), (a, b, c, d, e)) \
  X(Window, XCreateWindow, (Display* a, Window b, int c, int d, unsigned int e, unsigned int f, unsigned int g, int h, unsigned int i, Visual* j, unsigned long k, XSetWindowAttributes* l), (a, b, c, d, e, f, g, h, i, j, k, l)) \
  X(int, XDeleteProperty, (Display* a, Window b, Atom c), (a, b, c)) \
  X(int, XDestroyWindow, (Display* a, Window b), (a, b)) \
  X(int, XEventsQueued, (Display* a, int b), (a, b)) \
  X(int, XFlush, (Display* a), (a)) \
  X(int, XFree, (void* a), (a)) \
  X(int, XFreeColormap, (Display* a, Colormap b), (a, b)) \
  X(int, XFreeColors, (Display* a, Colormap b, unsigned long* c, int d, unsigned long e), (a, b, c, d, e)) \
  X(int, XFreeGC, (Display* a, GC b), (a, b)) \
  X(int, XFreePixmap, (Display* a, Pixmap b), (a, b)) \
  X(int, XGetAtomNames, (Display* a, Atom* b, int c, char** d), (a, b, c, d)) \
  X(int, XGetErrorText, (Display* a, int b, char* c, int d), (a, b, c, d)) \
  X(XImage*, XGetImage, (Display* a, Drawable b, int c, int d, unsigned int e, unsigned int f, unsigned long g, int h), (a, b, c, d, e, f, g, h)) \
  X(Window, XGetSelectionOwner, (Display* a, Atom b), (a, b)) \
  X(XVisualInfo*, XGetVisualInfo, (Display* a, long b, XVisualInfo* c, int* d), (a, b, c, d)) \
  X(int, XGetWindowProperty, (Display* a, Window b, Atom c, long d, long e, int f, Atom g, Atom* h, int* i, unsigned long* j, unsigned long* k, unsigned char** l), (a, b, c, d, e, f, g, h, i, j, k, l)) \
  X(int, XGrabKeyboard, (Display* a, Window b, int c, int d, int e, Time f), (a, b, c, d, e, f)) \
  X(int, XGrabPointer, (Display* a, Window b, int c, unsigned int d, int e, int f, Window g, Cursor h, Time i), (a, b, c, d, e, f, g, h, i)) \
  X(int, XGrabServer, (Display* a), (a)) \
  X(int, XInitImage, (XImage* a), (a)) \
  X(Atom, XInternAtom, (Display* a, const char* b, int c), (a, b, c)) \
  X(int, XInternAtoms, (Display* a, char** b, int c, int d, Atom* e), (a, b, c, d, e)) \
  X(XPixmapFormatValues*, XListPixmapFormats, (Display* a, int* b), (a, b)) \
  X(KeySym, XLookupKeysym, (XKeyEvent* a, int b), (a, b)) \
  X(int, XMapRaised, (Display* a, Window b), (a, b)) \
  X(int, XMapWindow, (Display* a, Window b), (a, b)) \
  X(int, XMatchVisualInfo, (Display* a, int b, int c, int d, XVisualInfo* e), (a, b, c, d, e)) \
  X(int, XMoveResizeWindow, (Display* a, Window b, int c, int d, unsigned int e, unsigned int f), (a, b, c, d, e, f)) \
  X(int, XMoveWindow, (Display* a, Window b, int c, int d), (a, b, c, d)) \
  X(int, XNextEvent, (Display* a, XEvent* b), (a, b)) \
  X(Display*, XOpenDisplay, (const char* a), (a)) \
  X(int, XPeekEvent, (Display* a, XEvent* b), (a, b)) \
  X(int, XPending, (Display* a), (a)) \
  X(int, XPutImage, (Display* a, Drawable b, GC c, XImage* d, int e, int f, int g, int h, unsigned int i, unsigned int j), (a, b, c, d, e, f, g, h, i, j)) \
  X(int, XQueryColors, (Display* a, Colormap b, XColor* c, int d), (a, b, c, d)) \
  X(int, XQueryExtension, (Display* a, const char* b, int* c, int* d, int* e), (a, b, c, d, e)) \
  X(int, XQueryPointer, (Display* a, Window b, Window* c, Window* d, int* e, int* f, int* g, int* h, unsigned int* i), (a, b, c, d, e, f, g, h, i)) \
  X(int, XRaiseWindow, (Display* a, Window b), (a, b)) \
  X(int, XSelectInput, (Display* a, Window b, long c), (a, b, c)) \
  X(int, XSendEvent, (Display* a, Window b, int c, long d, XEvent* e), (a, b, c, d, e)) \
  X(int, XSetClassHint, (Display* a, Window b, XClassHint* c), (a, b, c)) \
  X(XErrorHandler, XSetErrorHandler, (XErrorHandler a), (a)) \
  X(XIOErrorHandler, XSetIOErrorHandler, (XIOErrorHandler a), (a)) \
  X(int, XSetInputFocus, (Display* a, Window b, int c, Time d), (a, b, c, d)) \
  X(int, XSetWMHints, (Display* a, Window b, XWMHints* c), (a, b, c)) \
  X(void, XSetWMNormalHints, (Display* a, Window b, XSizeHints* c), (a, b, c)) \
  X(int, XSetWMProtocols, (Display* a, Window b, Atom* c, int d), (a, b, c, d)) \
  X(int, XSync, (Display* a, int b), (a, b)) \
  X(int, XUngrabKeyboard, (Display* a, Time b), (a, b)) \
  X(int, XUngrabPointer, (Display* a, Time b), (a, b)) \
  X(int, XUngrabServer, (Display* a), (a)) \
  X(int, XWithdrawWindow, (Display* a, Window b, int c), (a, b, c))

// The Shape extension's functions are resolved from libXext together with Xlib at start.
// Xinerama's list below is resolved only on demand, from its own library.
#define P1_XEXT_FUNCTIONS(X) \
  X(void, XShapeCombineMask, (Display* a, Window b, int c, int d, int e, Pixmap f, int g), (a, b, c, d, e, f, g)) \
  X(void, XShapeCombineRectangles, (Display* a, Window b, int c, int d, int e, XRectangle* f, int g, int h, int i), (a, b, c, d, e, f, g, h, i)) \
  X(int, XShapeQueryExtension, (Display* a, int* b, int* c), (a, b, c)) \
  X(int, XShapeQueryVersion, (Display* a, int* b, int* c), (a, b, c))

#define P1_XINERAMA_FUNCTIONS(X) \
  X(int, XineramaIsActive, (Display* a), (a)) \
  X(int, XineramaQueryExtension, (Display* a, int* b, int* c), (a, b, c)) \
  X(XineramaScreenInfo*, XineramaQueryScreens, (Display* a, int* b), (a, b))
// clang-format on

namespace os::x11 {
namespace {

// Holds one function pointer per entry of all three lists, each typed from the header's
// declaration so that dlsym's result is cast to exactly that type. Every pointer starts null, and
// a null one is a function not loaded.
struct Api {
#define P1_X_MEMBER(ret, name, params, args) decltype(&::name) name = nullptr;
  P1_XLIB_FUNCTIONS(P1_X_MEMBER)
  P1_XEXT_FUNCTIONS(P1_X_MEMBER)
  P1_XINERAMA_FUNCTIONS(P1_X_MEMBER)
#undef P1_X_MEMBER
};

// Picks which list Resolve fills, since each library supplies only its own functions.
enum class Lib { Xlib, Xext, Xinerama };

// Each function of `which` list from `lib`; the name of the first one missing, or null.
const char* Resolve(void* lib, Api& a, Lib which) {
  // Resolving goes on past a missing symbol and stores null for it, so `missing` keeps the first
  // failure in list order while later entries are still filled.
  const char* missing = nullptr;
#define P1_X_LOAD(ret, name, params, args)                         \
  a.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  if (!a.name && !missing) missing = #name;
  // Only the chosen list's members of `a` are written. The others keep what the caller passed in,
  // which is how the Xinerama members are added to an already loaded table.
  switch (which) {
    case Lib::Xlib:
      P1_XLIB_FUNCTIONS(P1_X_LOAD)
      break;
    case Lib::Xext:
      P1_XEXT_FUNCTIONS(P1_X_LOAD)
      break;
    case Lib::Xinerama:
      P1_XINERAMA_FUNCTIONS(P1_X_LOAD)
      break;
  }
#undef P1_X_LOAD
  return missing;
}

// The table every forwarding definition reads. It is replaced only as a whole, after a library
// resolved completely, so no entry is left half-loaded from a failed library.
Api api;
decltype(&::XSetIOErrorExitHandler) setIOErrorExitHandler = nullptr;  // libX11 1.8 and later

// The monitor extension's library, once: only after the display is open,
// and a library missing or short of a function is only an extension less.
bool LoadExtension(const char* soname, Lib which) {
  // RTLD_NOW resolves the library's own symbols at once, so a broken library fails here rather
  // than at a later call. RTLD_LOCAL leaves its symbols out of the global namespace; they are
  // reached only through dlsym.
  void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  // Resolving into a copy keeps the live table untouched when the library lacks a function: the
  // Xinerama pointers stay null and the library is closed again.
  Api a = api;
  if (Resolve(lib, a, which)) {
    dlclose(lib);
    return false;
  }
  // On success the library stays open for the life of the process, since the table now points into
  // it.
  api = a;
  return true;
}

}  // namespace

bool LoadXlib(std::string& why) {
  // Only success is remembered, so after a failure the next call tries every library again.
  static bool loaded = false;
  if (loaded) return true;
  // Xlib and Xext both resolve into this local table, which becomes `api` only once both have
  // succeeded; a failure with Xext leaves every pointer of `api` null.
  Api a;
  // Xlib comes first. `package` only names what to install in the message, e.g. "cannot load
  // libXext.so.6 (is libxext6 installed?)".
  for (const auto& [soname, package, which] : {std::tuple{"libX11.so.6", "libx11-6", Lib::Xlib},
                                               std::tuple{"libXext.so.6", "libxext6", Lib::Xext}}) {
    void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      why = std::string("cannot load ") + soname + " (is " + package + " installed?)";
      return false;
    }
    // A library that opens but lacks a function reports the first missing name, e.g. "libX11.so.6
    // has no XInitImage".
    if (const char* missing = Resolve(lib, a, which)) {
      why = std::string(soname) + " has no " + missing;
      return false;
    }
    // Looked up apart from the table because it is optional: a null result here does not fail the
    // load, it only makes SetIOErrorExitHandler return false.
    if (which == Lib::Xlib)
      setIOErrorExitHandler =
          reinterpret_cast<decltype(&::XSetIOErrorExitHandler)>(dlsym(lib, "XSetIOErrorExitHandler"));
  }
  api = a;
  loaded = true;
  return true;
}

// Returns whether the handler was installed. The pointer is set only inside LoadXlib, so before
// LoadXlib has run this returns false.
bool SetIOErrorExitHandler(::Display* dpy, XIOErrorExitHandler handler, void* data) {
  if (!setIOErrorExitHandler) return false;
  setIOErrorExitHandler(dpy, handler, data);
  return true;
}

bool LoadXinerama() {
  // A function-local static is initialized once, thread-safely, so the library is opened at most
  // once. Its result, false included, is returned on every later call without retrying.
  static const bool loaded = LoadExtension("libXinerama.so.1", Lib::Xinerama);
  return loaded;
}

}  // namespace os::x11

extern "C" {
// Each definition has the name, return type and parameters of the header's declaration and calls
// through the table; a void entry compiles too, since returning a void expression is allowed. The
// pointer stays null until the matching load succeeds, so none of these may be called before then.
#define P1_X_DEFINE(ret, name, params, args) \
  ret name params {                          \
    return os::x11::api.name args;           \
  }
// Defining the same names as Xlib's headers, under C linkage, makes the back end's ordinary calls,
// and any macro that expands to them, link to these forwarders instead of to libX11.
P1_XLIB_FUNCTIONS(P1_X_DEFINE)
P1_XEXT_FUNCTIONS(P1_X_DEFINE)
P1_XINERAMA_FUNCTIONS(P1_X_DEFINE)
#undef P1_X_DEFINE
}
