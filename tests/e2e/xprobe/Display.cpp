// The connection, argument parsing, properties and the window tree.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Probe.h"

namespace xprobe {

::Display* gDpy = nullptr;
::Window gRoot = 0;

// Prints the message to stderr with an "xprobe:" prefix and exits with the given status, so no
// caller ever resumes after a failed check.
void Fail(const std::string& msg, int status) {
  std::fprintf(stderr, "xprobe: %s\n", msg.c_str());
  std::exit(status);
}

namespace {

// Windows come and go under us (menus, frames); a request on a dead one is not a fault.
int IgnoreXError(::Display*, XErrorEvent*) {
  // Returning 0 marks the error as handled, so the process keeps running; the request that failed
  // then reports failure through its own return value, such as XGetWindowAttributes returning 0.
  return 0;
}

}  // namespace

void Connect() {
  // A null name makes Xlib use the DISPLAY environment variable; when it is unset, the message
  // shows empty quotes.
  gDpy = XOpenDisplay(nullptr);
  if (!gDpy)
    Fail("cannot open display '" + std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") + "'");
  gRoot = DefaultRootWindow(gDpy);
  // The handler is process-wide and is installed only after connecting; every later request relies
  // on it to survive windows that disappear.
  XSetErrorHandler(IgnoreXError);
}

// With only_if_exists False the atom is created if the server lacks it, so a valid name never
// yields None; each call is a round trip.
Atom A(const char* name) {
  return XInternAtom(gDpy, name, False);
}

long ParseLong(const char* s, const char* what) {
  errno = 0;
  char* end = nullptr;
  // Base 0 accepts decimal, "0x" hex and leading-zero octal, so "010" parses as 8.
  long v = std::strtol(s, &end, 0);
  // Rejects overflow (ERANGE), an empty string and any trailing characters, such as "12px".
  if (errno != 0 || end == s || *end != '\0') Fail(std::string("bad ") + what + ": '" + s + "'");
  return v;
}

int ParseInt(const char* s, const char* what) {
  long v = ParseLong(s, what);
  // Limiting values to half the int range means the sum of two parsed values, such as x plus
  // width, cannot overflow an int.
  if (v < INT_MIN / 2 || v > INT_MAX / 2) Fail(std::string(what) + " out of range: " + s);
  return static_cast<int>(v);
}

int ParseTimeout(const char* s) {
  int v = ParseInt(s, "timeout (ms)");
  // Zero is accepted as a timeout.
  if (v < 0) Fail("negative timeout");
  return v;
}

::Window ParseWindow(const char* s) {
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(s, &end, 0);
  // strtoul negates input such as "-1" to a huge value, which the bound rejects; 0 is None, and X
  // resource ids fit in 29 bits.
  if (errno != 0 || end == s || *end != '\0' || v == 0 || v > 0x1fffffffUL)
    Fail(std::string("bad window id: '") + s + "'");
  return v;
}

std::vector<unsigned long> GetLongs(::Window w, Atom prop, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  // The length is counted in 32-bit units; on a type mismatch or a missing property n is 0 and the
  // result is empty.
  if (XGetWindowProperty(gDpy, w, prop, 0, 1L << 16, False, type, &actual, &format, &n, &after, &data) !=
      Success)
    return out;
  if (data && actual != None && format == 32) {
    // Xlib returns format-32 data as an array of C longs, even on 64-bit hosts, so it is read as
    // unsigned long.
    const auto* p = reinterpret_cast<const unsigned long*>(data);
    out.assign(p, p + n);
  }
  if (data) XFree(data);
  return out;
}

bool HasProperty(::Window w, Atom prop) {
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  // A zero length fetches only the type; actual stays None when the property is absent.
  if (XGetWindowProperty(gDpy, w, prop, 0, 0, False, AnyPropertyType, &actual, &format, &n, &after, &data) !=
      Success)
    return false;
  if (data) XFree(data);
  return actual != None;
}

std::string WindowName(::Window w) {
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  // _NET_WM_NAME as UTF-8 is preferred, up to 1024 units (4096 bytes); an empty or missing value
  // falls through to WM_NAME.
  if (XGetWindowProperty(gDpy, w, A("_NET_WM_NAME"), 0, 1024, False, A("UTF8_STRING"), &actual, &format, &n,
                         &after, &data) == Success &&
      data && format == 8 && actual != None) {
    name.assign(reinterpret_cast<const char*>(data), n);
  }
  if (data) XFree(data);
  if (!name.empty()) return name;
  XTextProperty tp{};
  if (XGetWMName(gDpy, w, &tp) && tp.value) {
    // WM_NAME bytes are copied raw, whatever their encoding; any format other than 8 leaves the
    // name empty.
    if (tp.format == 8) name.assign(reinterpret_cast<const char*>(tp.value), tp.nitems);
    XFree(tp.value);
  }
  return name;
}

std::vector<unsigned long> ClientList() {
  return GetLongs(gRoot, A("_NET_CLIENT_LIST"), XA_WINDOW);
}
std::vector<unsigned long> StackingList() {
  return GetLongs(gRoot, A("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
}

bool Contains(const std::vector<unsigned long>& v, unsigned long x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

std::string AtomName(Atom a) {
  char* s = XGetAtomName(gDpy, a);
  std::string out = s ? s : "?";
  if (s) XFree(s);
  return out;
}

// ---- the window tree ----------------------------------------------------------

std::optional<Geo> AbsGeometry(::Window w) {
  XWindowAttributes a;
  // A destroyed window fails here, because the error handler swallows the error, and gives
  // nullopt.
  if (!XGetWindowAttributes(gDpy, w, &a)) return std::nullopt;
  int x = 0, y = 0;
  ::Window child = 0;
  // Translates w's own origin, inside its border, into root coordinates.
  if (!XTranslateCoordinates(gDpy, w, gRoot, 0, 0, &x, &y, &child)) return std::nullopt;
  return Geo{x, y, a.width, a.height};
}

bool Viewable(::Window w) {
  XWindowAttributes a;
  // IsViewable requires w and all its ancestors to be mapped.
  return XGetWindowAttributes(gDpy, w, &a) && a.map_state == IsViewable;
}

std::vector<::Window> Children(::Window w) {
  ::Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  std::vector<::Window> out;
  // XQueryTree lists the children in stacking order, bottom first.
  if (XQueryTree(gDpy, w, &root, &parent, &kids, &n) && kids) out.assign(kids, kids + n);
  if (kids) XFree(kids);
  return out;
}

::Window Parent(::Window w) {
  ::Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  // Returns 0 on failure; the root's parent is also 0.
  if (!XQueryTree(gDpy, w, &root, &parent, &kids, &n)) return 0;
  if (kids) XFree(kids);
  return parent;
}

::Window MakeWindow(Geo g, const char* title, unsigned long background) {
  ::Window w = XCreateSimpleWindow(gDpy, gRoot, g.X, g.Y, static_cast<unsigned>(g.W),
                                   static_cast<unsigned>(g.H), 0, 0, background);
  XSizeHints hints{};
  // User-specified and program-specified position and size flags are both set, so a window manager
  // taking either kind places the window at g.
  hints.flags = USPosition | USSize | PPosition | PSize;
  hints.x = g.X;
  hints.y = g.Y;
  hints.width = g.W;
  hints.height = g.H;
  XSetWMNormalHints(gDpy, w, &hints);
  XStoreName(gDpy, w, title);
  // The window is created but not mapped here.
  return w;
}

pid_t Spawn(char** argv) {
  pid_t pid = fork();
  if (pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // The child gets SIGTERM when xprobe dies.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Closing the X socket in the child keeps it from sharing xprobe's connection.
    close(ConnectionNumber(gDpy));
    // The child's stdout goes to stderr, so only xprobe's own output appears on stdout.
    dup2(2, 1);
    execvp(argv[0], argv);
    std::fprintf(stderr, "xprobe: cannot run %s: %s\n", argv[0], std::strerror(errno));
    // 127 follows the shell's convention for a command that could not be run.
    _exit(127);
  }
  return pid;
}

}  // namespace xprobe
