// xprobe: what the end-to-end tests ask the X server about the windows on screen,
// and the waits they need. Every wait is driven by events (structure, property and
// DAMAGE notifications, child exit), never by polling, and gives up with exit
// status 1 when its time runs out; bad arguments and X failures exit with 2.
// Supports: the default screen, EWMH window managers, XEmbed system trays,
// TrueColor root visuals. Does not: other screens, Xinerama layouts, colormaps.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// After the standard headers: Xlibint.h defines min and max as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // DAMAGE, XFIXES, XInput 2 and X-Resource requests are packed by hand: we link X11 and Xext only
#include <X11/Xutil.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XResproto.h>
#include <X11/extensions/damageproto.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/xfixesproto.h>
#undef min
#undef max

namespace {

using Clock = std::chrono::steady_clock;

::Display* gDpy = nullptr;
::Window gRoot = 0;

// Writes the message to stderr and ends the process at once, so callers never see control come
// back. Status 2 marks bad arguments and X failures; waits that ran out pass 1, as CmdWindow and
// CmdCatchClick do.
[[noreturn]] void Fail(const std::string& msg, int status = 2) {
  std::fprintf(stderr, "xprobe: %s\n", msg.c_str());
  std::exit(status);
}

// Windows come and go under us (menus, frames); a request on a dead one is not a fault.
int IgnoreXError(::Display*, XErrorEvent*) {
  // Returning 0 lets Xlib carry on after any X error, not only errors on dead windows. A failed
  // synchronous call then shows up only as its own failure result, such as XGetWindowAttributes
  // returning 0, which the callers below test.
  return 0;
}

// Every subcommand except same-region, wait-pid and help runs this first, so gDpy and gRoot are
// set before any X helper is used.
void Connect() {
  gDpy = XOpenDisplay(nullptr);
  // The message quotes $DISPLAY, or '' when it is unset, since XOpenDisplay(nullptr) reads that
  // variable.
  if (!gDpy)
    Fail("cannot open display '" + std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") + "'");
  gRoot = DefaultRootWindow(gDpy);
  // The handler is process-wide and set before any request, so it also covers requests on windows
  // that die while a wait is running.
  XSetErrorHandler(IgnoreXError);
}

// only_if_exists is False, so the atom is created when it is missing and the result is never None.
// Each call costs a round trip; nothing is cached.
Atom A(const char* name) {
  return XInternAtom(gDpy, name, False);
}

// Base 0 accepts decimal, 0x hex and leading-0 octal: "0x10" gives 16, "010" gives 8, and "12ms"
// fails on the trailing text. errno is cleared first because strtol sets it only on overflow.
long ParseLong(const char* s, const char* what) {
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s, &end, 0);
  if (errno != 0 || end == s || *end != '\0') Fail(std::string("bad ") + what + ": '" + s + "'");
  return v;
}

// Values are kept within half of the int range so that sums such as X + W in AreaHash cannot
// overflow. Two values of INT_MAX / 2 add up to at most INT_MAX - 1.
int ParseInt(const char* s, const char* what) {
  long v = ParseLong(s, what);
  if (v < INT_MIN / 2 || v > INT_MAX / 2) Fail(std::string(what) + " out of range: " + s);
  return static_cast<int>(v);
}

// Zero is allowed. WaitUntil then checks its condition once, after draining the queued events, and
// returns at once.
int ParseTimeout(const char* s) {
  int v = ParseInt(s, "timeout (ms)");
  if (v < 0) Fail("negative timeout");
  return v;
}

::Window ParseWindow(const char* s) {
  // errno is reset because strtoul only sets it on overflow. A stale value from earlier would
  // otherwise reject a good id.
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(s, &end, 0);
  // Zero (None) is rejected, and so is anything above 29 bits, the range of X resource ids. "-1"
  // wraps to ULONG_MAX in strtoul, so the upper bound catches it as well.
  if (errno != 0 || end == s || *end != '\0' || v == 0 || v > 0x1fffffffUL)
    Fail(std::string("bad window id: '") + s + "'");
  return v;
}

// ---- properties ------------------------------------------------------------

// A format-32 property as longs, as Xlib hands them out; empty when absent.
std::vector<unsigned long> GetLongs(::Window w, Atom prop, Atom type = AnyPropertyType) {
  // Asks for up to 65536 longs without deleting the property. Xlib hands format-32 items out as
  // one unsigned long each, even where long is 64 bits, hence the cast. The tests on data, actual
  // and format leave the result empty for a missing property or one of another format.
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(gDpy, w, prop, 0, 1L << 16, False, type, &actual, &format, &n, &after, &data) !=
      Success)
    return out;
  if (data && actual != None && format == 32) {
    const auto* p = reinterpret_cast<const unsigned long*>(data);
    out.assign(p, p + n);
  }
  if (data) XFree(data);
  return out;
}

// A length of 0 fetches no data, only the type; an actual type of None means the property is
// absent. A dead window fails the request and reads as absent.
bool HasProperty(::Window w, Atom prop) {
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(gDpy, w, prop, 0, 0, False, AnyPropertyType, &actual, &format, &n, &after, &data) !=
      Success)
    return false;
  if (data) XFree(data);
  return actual != None;
}

// Prefers _NET_WM_NAME as UTF8_STRING, up to 1024 longs (4096 bytes). It falls back to WM_NAME
// only when that result is empty, so an empty _NET_WM_NAME also falls back. The bytes are returned
// raw, with no conversion of encoding, and a WM_NAME whose format is not 8 gives "".
std::string WindowName(::Window w) {
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(gDpy, w, A("_NET_WM_NAME"), 0, 1024, False, A("UTF8_STRING"), &actual, &format, &n,
                         &after, &data) == Success &&
      data && format == 8 && actual != None) {
    name.assign(reinterpret_cast<const char*>(data), n);
  }
  if (data) XFree(data);
  if (!name.empty()) return name;
  XTextProperty tp{};
  if (XGetWMName(gDpy, w, &tp) && tp.value) {
    if (tp.format == 8) name.assign(reinterpret_cast<const char*>(tp.value), tp.nitems);
    XFree(tp.value);
  }
  return name;
}

// Empty when no EWMH window manager has set the property, or while none is running.
std::vector<unsigned long> ClientList() {
  return GetLongs(gRoot, A("_NET_CLIENT_LIST"), XA_WINDOW);
}
// Per EWMH this list runs from bottom to top, so a later index means higher in the stack.
// CmdWaitAbove and CmdCatchClick rely on that.
std::vector<unsigned long> StackingList() {
  return GetLongs(gRoot, A("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
}

// A linear search; the lists are short.
bool Contains(const std::vector<unsigned long>& v, unsigned long x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// Unknown atoms read as "?" instead of failing.
std::string AtomName(Atom a) {
  char* s = XGetAtomName(gDpy, a);
  std::string out = s ? s : "?";
  if (s) XFree(s);
  return out;
}

// ---- geometry and pixels ---------------------------------------------------

struct Geo {
  // Root-relative pixel coordinates and size, as AbsGeometry fills them and as the area commands
  // take them from the command line.
  int X = 0, Y = 0, W = 0, H = 0;
};

// The client area's absolute position and size.
std::optional<Geo> AbsGeometry(::Window w) {
  // The attributes give the inside size without the border. Translating (0,0) to the root gives
  // the absolute position whatever frames the window manager has put around it. A dead window
  // fails either call and gives nullopt.
  XWindowAttributes a;
  if (!XGetWindowAttributes(gDpy, w, &a)) return std::nullopt;
  int x = 0, y = 0;
  ::Window child = 0;
  if (!XTranslateCoordinates(gDpy, w, gRoot, 0, 0, &x, &y, &child)) return std::nullopt;
  return Geo{x, y, a.width, a.height};
}

// IsViewable also needs every ancestor to be mapped, so a client inside an unmapped frame is not
// viewable. A dead window reads as not viewable, which is how CmdWaitGone counts destruction.
bool Viewable(::Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(gDpy, w, &a) && a.map_state == IsViewable;
}

// XQueryTree lists the children from bottom to top. Failure, as for a window that is already gone,
// gives an empty list.
std::vector<::Window> Children(::Window w) {
  ::Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  std::vector<::Window> out;
  if (XQueryTree(gDpy, w, &root, &parent, &kids, &n) && kids) out.assign(kids, kids + n);
  if (kids) XFree(kids);
  return out;
}

::Window Parent(::Window w) {
  ::Window root = 0, parent = 0, *kids = nullptr;
  // A failed query, as on a dead window, returns 0. That is also what the root has as its parent.
  unsigned n = 0;
  if (!XQueryTree(gDpy, w, &root, &parent, &kids, &n)) return 0;
  if (kids) XFree(kids);
  return parent;
}

// Scales one colour channel of a TrueColor pixel to 0..255. A channel wider than 8 bits keeps its
// top 8 bits; a narrower one is stretched. With mask 0xF800 (5 bits), v = 16 gives 16 * 255 / 31 =
// 131; with mask 0xFF0000, pixel 0x336699 gives 0x33 = 51.
int Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  unsigned long v = (pixel & mask) >> shift;
  if (bits >= 8) return static_cast<int>(v >> (bits - 8));
  return static_cast<int>(v * 255 / ((1UL << bits) - 1));
}

// The defaulted == lets CmdWaitPixel compare a read colour with the one it wants.
struct Rgb {
  int R = 0, G = 0, B = 0;
  bool operator==(const Rgb&) const = default;
};

// Positions off the default screen return nullopt before any request is made. The masks come from
// the image, so the result is only meaningful for the TrueColor visuals this tool supports.
std::optional<Rgb> Pixel(int x, int y) {
  int sw = DisplayWidth(gDpy, DefaultScreen(gDpy)), sh = DisplayHeight(gDpy, DefaultScreen(gDpy));
  if (x < 0 || y < 0 || x >= sw || y >= sh) return std::nullopt;
  XImage* img = XGetImage(gDpy, gRoot, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return std::nullopt;
  unsigned long p = XGetPixel(img, 0, 0);
  Rgb c{Channel(p, img->red_mask), Channel(p, img->green_mask), Channel(p, img->blue_mask)};
  XDestroyImage(img);
  return c;
}

// FNV-1a over the area's pixels, clipped to the screen.
std::optional<uint64_t> AreaHash(Geo g) {
  // Clips to the screen. For g = {-10, 5, 30, 20}: l = 0, t = 5, r = 20, b = 25, so a 20 x 20
  // image is read. An area wholly off screen gives nullopt, and so does a failed XGetImage.
  int sw = DisplayWidth(gDpy, DefaultScreen(gDpy)), sh = DisplayHeight(gDpy, DefaultScreen(gDpy));
  int l = std::max(g.X, 0), t = std::max(g.Y, 0);
  int r = std::min(g.X + g.W, sw), b = std::min(g.Y + g.H, sh);
  if (r <= l || b <= t) return std::nullopt;
  XImage* img = XGetImage(gDpy, gRoot, l, t, r - l, b - t, AllPlanes, ZPixmap);
  if (!img) return std::nullopt;
  // This is the 64-bit FNV-1a offset basis. Each step below XORs in a whole pixel value rather
  // than single bytes, then multiplies by the 64-bit FNV prime. Callers only compare hashes for
  // equality.
  uint64_t h = 1469598103934665603ULL;
  for (int y = 0; y < b - t; ++y)
    for (int x = 0; x < r - l; ++x) {
      h ^= XGetPixel(img, x, y);
      h *= 1099511628211ULL;
    }
  XDestroyImage(img);
  return h;
}

// ---- DAMAGE, by hand -------------------------------------------------------

struct DamageExt {
  // Ok is true only when the version query got a reply. Opcode is the major opcode that every
  // hand-built request below puts in reqType.
  bool Ok = false;
  int Opcode = 0;
};

// The DAMAGE extension expects a version query before its other requests, so this is sent and
// answered before any CreateDamage. The request is built under the display lock with the Xlibint
// macros, because libXdamage is not linked.
DamageExt InitDamage() {
  DamageExt ext;
  int event = 0, error = 0;
  if (!XQueryExtension(gDpy, DAMAGE_NAME, &ext.Opcode, &event, &error)) return ext;
  ::Display* dpy = gDpy;  // the Xlibint macros name it so
  // LockDisplay and UnlockDisplay bracket the request and its reply. SyncHandle afterwards runs
  // Xlib's synchronous-mode hook, as Xlib's own stubs do.
  LockDisplay(dpy);
  xDamageQueryVersionReq* req;
  GetReq(DamageQueryVersion, req);
  req->reqType = static_cast<CARD8>(ext.Opcode);
  req->damageReqType = X_DamageQueryVersion;
  req->majorVersion = DAMAGE_MAJOR;
  req->minorVersion = DAMAGE_MINOR;
  xDamageQueryVersionReply rep;
  // extra = 0 with discard = xTrue drops any reply bytes beyond the 32-byte header. An error reply
  // makes _XReply return 0, which leaves Ok false.
  ext.Ok = _XReply(dpy, reinterpret_cast<xReply*>(&rep), 0, xTrue) != 0;
  UnlockDisplay(dpy);
  SyncHandle();
  return ext;
}

// Every drawing into `w` then wakes us with a DamageNotify; the objects die with the connection.
void CreateDamage(const DamageExt& ext, ::Window w) {
  // Without DAMAGE this does nothing, so a Watcher built with damage just wakes on structure and
  // property events.
  if (!ext.Ok) return;
  ::Display* dpy = gDpy;
  LockDisplay(dpy);
  xDamageCreateReq* req;
  GetReq(DamageCreate, req);
  req->reqType = static_cast<CARD8>(ext.Opcode);
  req->damageReqType = X_DamageCreate;
  // The id is not kept, so the object cannot be freed by hand; it lasts as long as the connection.
  req->damage = static_cast<CARD32>(XAllocID(dpy));
  req->drawable = static_cast<CARD32>(w);
  // The raw level reports each drawing as it happens, without accumulating. No DamageSubtract is
  // needed to keep notifications coming. The events themselves are never decoded; they only wake
  // the poll in WaitUntil, which then re-checks its condition.
  req->level = XDamageReportRawRectangles;
  UnlockDisplay(dpy);
  SyncHandle();
}

// ---- XFIXES cursor, by hand -------------------------------------------------

struct FixesExt {
  // As for DamageExt: Ok is set only when the server answered with a major version of at least 2,
  // which InitFixes checks.
  bool Ok = false;
  int Opcode = 0;
};

// Like InitDamage, this negotiates the version before any other XFIXES request. CursorSerial and
// SelectCursorInput may only be used when Ok is true.
FixesExt InitFixes() {
  FixesExt ext;
  int event = 0, error = 0;
  if (!XQueryExtension(gDpy, XFIXES_NAME, &ext.Opcode, &event, &error)) return ext;
  ::Display* dpy = gDpy;
  LockDisplay(dpy);
  xXFixesQueryVersionReq* req;
  GetReq(XFixesQueryVersion, req);
  req->reqType = static_cast<CARD8>(ext.Opcode);
  req->xfixesReqType = X_XFixesQueryVersion;
  req->majorVersion = 2;  // cursor notification and images came with 2
  req->minorVersion = 0;
  xXFixesQueryVersionReply rep;
  ext.Ok = _XReply(dpy, reinterpret_cast<xReply*>(&rep), 0, xTrue) != 0 && rep.majorVersion >= 2;
  UnlockDisplay(dpy);
  SyncHandle();
  return ext;
}

// The serial of the cursor on screen: it changes whenever another cursor is shown,
// as when the window manager grabs the pointer to move a window.
unsigned long CursorSerial(const FixesExt& ext) {
  ::Display* dpy = gDpy;
  // GetCursorImage has no request body beyond its header. Its reply carries the cursor's pixels
  // after the header, and discard = xTrue drops them. A failed reply leaves the serial 0.
  LockDisplay(dpy);
  xXFixesGetCursorImageReq* req;
  GetReq(XFixesGetCursorImage, req);
  req->reqType = static_cast<CARD8>(ext.Opcode);
  req->xfixesReqType = X_XFixesGetCursorImage;
  xXFixesGetCursorImageReply rep;
  unsigned long serial = 0;
  if (_XReply(dpy, reinterpret_cast<xReply*>(&rep), 0, xTrue))
    serial = rep.cursorSerial;  // the image is discarded
  UnlockDisplay(dpy);
  SyncHandle();
  return serial;
}

// Asks for a DisplayCursorNotify on the root whenever the shown cursor changes. The event is never
// decoded; it only wakes the wait so that the serial is read again. It must be sent before the
// Watcher starts its wait.
void SelectCursorInput(const FixesExt& ext) {
  ::Display* dpy = gDpy;
  LockDisplay(dpy);
  xXFixesSelectCursorInputReq* req;
  GetReq(XFixesSelectCursorInput, req);
  req->reqType = static_cast<CARD8>(ext.Opcode);
  req->xfixesReqType = X_XFixesSelectCursorInput;
  req->window = static_cast<CARD32>(gRoot);
  req->eventMask = XFixesDisplayCursorNotifyMask;
  UnlockDisplay(dpy);
  SyncHandle();
}

// ---- XInput 2 raw button presses, by hand ------------------------------------

struct InputExt {
  // Ok needs XInput 2.1 or later, the version that InitInput checks.
  bool Ok = false;
  int Opcode = 0;
};

// Only which XInput event came is read, so the cookie keeps no data.
Bool RawCookie(::Display*, XGenericEventCookie* cookie, xEvent* wire) {
  // Xlib needs a converter for each generic-event extension, and libXi is not linked, so this one
  // is installed. It keeps only the type (the 0x80 bit is the sent-event flag), the extension and
  // evtype. With data null, no XGetEventData is ever needed. Returning True keeps the event in the
  // queue.
  const auto* ge = reinterpret_cast<const xGenericEvent*>(wire);
  cookie->type = ge->type & 0x7f;
  cookie->send_event = (ge->type & 0x80) != 0;
  cookie->extension = ge->extension;
  cookie->evtype = ge->evtype;
  cookie->data = nullptr;
  return True;
}

// Offers 2.2 and accepts any answer of 2.1 or later. The server replies with the lower of the two
// versions.
InputExt InitInput() {
  InputExt ext;
  int event = 0, error = 0;
  if (!XQueryExtension(gDpy, "XInputExtension", &ext.Opcode, &event, &error)) return ext;
  ::Display* dpy = gDpy;
  LockDisplay(dpy);
  xXIQueryVersionReq* req;
  GetReq(XIQueryVersion, req);
  req->reqType = static_cast<CARD8>(ext.Opcode);
  req->ReqType = X_XIQueryVersion;
  req->major_version = 2;
  req->minor_version = 2;  // from 2.1 on, raw events reach us while another client grabs
  xXIQueryVersionReply rep;
  ext.Ok = _XReply(dpy, reinterpret_cast<xReply*>(&rep), 0, xTrue) != 0 &&
           (rep.major_version > 2 || (rep.major_version == 2 && rep.minor_version >= 1));
  UnlockDisplay(dpy);
  SyncHandle();
  // The converter is registered only after a good reply, so GenericEvents on that opcode carry
  // extension and evtype, which CmdTimeOverride's callback reads.
  if (ext.Ok) XESetWireToEventCookie(gDpy, ext.Opcode, RawCookie);
  return ext;
}

// A raw press is sent to the root whatever window is under the pointer and
// whoever holds it: the moment the server takes the press.
void SelectRawPresses(const InputExt& ext) {
  ::Display* dpy = gDpy;
  // XISelectEvents carries one xXIEventMask header followed by a 4-byte mask, which is the extra
  // length given to GetReqExtra. The mask is a bit array indexed by event type, cleared first so
  // that only XI_RawButtonPress is selected, for all devices on the root.
  LockDisplay(dpy);
  xXISelectEventsReq* req;
  GetReqExtra(XISelectEvents, sizeof(xXIEventMask) + 4, req);
  req->reqType = static_cast<CARD8>(ext.Opcode);
  req->ReqType = X_XISelectEvents;
  req->win = static_cast<CARD32>(gRoot);
  req->num_masks = 1;
  auto* head = reinterpret_cast<xXIEventMask*>(req + 1);
  head->deviceid = XIAllDevices;
  head->mask_len = 1;  // in 4-byte units
  auto* bits = reinterpret_cast<unsigned char*>(head + 1);
  std::memset(bits, 0, 4);
  bits[XI_RawButtonPress / 8] = static_cast<unsigned char>(1 << (XI_RawButtonPress % 8));
  UnlockDisplay(dpy);
  SyncHandle();
}

// ---- X-Resource, by hand --------------------------------------------------

// The server resources of the client that made `xid`, as (type name, count); the
// X-Resource extension counts them per client. Fails when the server lacks it.
std::vector<std::pair<std::string, unsigned long>> ClientResources(XID xid) {
  // Needs the X-Resource extension and fails with status 2 without it. The request takes an XID
  // and reports on the client that owns it.
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(gDpy, XRES_NAME, &opcode, &event, &error)) Fail("no X-Resource extension");
  ::Display* dpy = gDpy;
  std::vector<xXResType> types;
  LockDisplay(dpy);
  xXResQueryClientResourcesReq* req;
  GetReq(XResQueryClientResources, req);
  req->reqType = static_cast<CARD8>(opcode);
  req->XResReqType = X_XResQueryClientResources;
  req->xid = static_cast<CARD32>(xid);
  xXResQueryClientResourcesReply rep;
  // discard = xFalse leaves the reply's list on the wire so that _XRead can fetch it.
  bool ok = _XReply(dpy, reinterpret_cast<xReply*>(&rep), 0, xFalse) != 0;
  // rep.length counts 4-byte units, and each xXResType takes two of them (atom and count). A count
  // above length / 2, or at 4096 and beyond, is refused, and the reply is then swallowed with
  // _XEatDataWords so the stream stays in step. For example, length 6 allows at most 3 types.
  if (ok && rep.num_types <= rep.length / 2 && rep.num_types < 4096) {
    types.resize(rep.num_types);
    _XRead(dpy, reinterpret_cast<char*>(types.data()), static_cast<long>(rep.num_types) * sz_xXResType);
  } else if (ok) {
    _XEatDataWords(dpy, rep.length);
    ok = false;
  }
  UnlockDisplay(dpy);
  SyncHandle();
  // Also reached when the server answered with an error, as for an XID that belongs to no client.
  if (!ok) Fail("X-Resource gave no answer for that window");
  std::vector<std::pair<std::string, unsigned long>> out;
  for (const xXResType& t : types) {
    // Each type is an atom that names a resource kind. Its name is printed with the count that
    // belongs to that client.
    char* name = XGetAtomName(gDpy, t.resource_type);
    out.emplace_back(name ? name : "?", t.count);
    if (name) XFree(name);
  }
  return out;
}

// ---- waiting ---------------------------------------------------------------

// Watches the whole window tree: structure and property changes of every window
// (and, when asked, drawing into them), so that a condition on the tree can be
// re-checked whenever something happened rather than on a timer.
class Watcher {
 public:
  // The whole tree is covered from the root, then XSync makes sure every selection is in effect
  // before the caller's first check. Anything that changes after construction therefore produces
  // an event. Every waiting command builds its Watcher before it checks its condition.
  explicit Watcher(bool damage) {
    if (damage) damage_ = InitDamage();
    Cover(gRoot);
    XSync(gDpy, False);
  }

  // Keeps `extra` in the event mask of one of our own windows.
  void AddMask(::Window w, long extra) {
    // XSelectInput replaces this client's mask on the window, so the base mask is ORed back in.
    // The window is marked known so that its later CreateNotify does not run Cover on it; Cover
    // would also add extraMask_ if it reached the window first.
    extraMask_[w] |= extra;
    known_.insert(w);
    XSelectInput(gDpy, w, kMask | extraMask_[w]);
  }

  // Only one callback is held; a later call replaces it. It runs after Handle's own bookkeeping,
  // for every event that WaitUntil drains.
  void OnEvent(std::function<void(const XEvent&)> f) { onEvent_ = std::move(f); }

  // Also wakes up when `fd` becomes readable (a child's pidfd).
  void WatchFd(int fd) { extraFd_ = fd; }

  // Each pass drains and handles the queued events, then checks done(). If done() read events off
  // the wire while waiting for its own replies, the loop goes round again without polling, because
  // poll only sees the socket. Otherwise it sleeps on the socket, and on the extra fd when there
  // is one, until the deadline. With a timeout of 0, done() still runs once.
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      while (XPending(gDpy) > 0) {
        XEvent e;
        XNextEvent(gDpy, &e);
        Handle(e);
      }
      if (done()) return true;
      if (XQLength(gDpy) > 0) continue;  // done() read events off the wire
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fds[2] = {{ConnectionNumber(gDpy), POLLIN, 0}, {extraFd_, POLLIN, 0}};
      // The extra fd is polled only while it is set. The remaining time is clamped to int, since
      // poll takes an int timeout.
      int r = poll(fds, extraFd_ >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      // EINTR just goes round the loop again, and the remaining time is recomputed from the
      // deadline.
      if (r < 0 && errno != EINTR) Fail(std::string("poll: ") + std::strerror(errno));
      // POLLHUP is accepted as well as POLLIN. The condition is re-checked at once, because an
      // exit may come with no X event at all.
      if (extraFd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
        if (done()) return true;
        extraFd_ = -1;  // stays readable: stop watching it
      }
    }
  }

  // The time of the latest MapNotify of any covered window that has been handled, whichever window
  // it was. Before any map it is the time the Watcher was built.
  Clock::time_point LastMap() const { return lastMap_; }

  // Every covered window that is not yet destroyed, the root included; callers filter the root out
  // themselves.
  const std::unordered_set<::Window>& Known() const { return known_; }

  // Names are cached per window until its name property changes or the window is destroyed. The
  // reference stays valid until Handle erases that entry.
  const std::string& Name(::Window w) {
    auto it = names_.find(w);
    if (it == names_.end()) it = names_.emplace(w, WindowName(w)).first;
    return it->second;
  }

 private:
  // StructureNotify on each window reports its own map, destroy and reparent. SubstructureNotify
  // on a parent reports CreateNotify for new children, which lets the tree be followed.
  // PropertyChange catches name changes and root lists such as _NET_CLIENT_LIST, whose changes
  // wake the waits that read them.
  static constexpr long kMask = StructureNotifyMask | SubstructureNotifyMask | PropertyChangeMask;

  // Selects before listing the children, so a child made in between is reported.
  void Cover(::Window w) {
    // A window already covered is skipped, which stops a second damage object and a second walk. A
    // selection on a window that died in between fails quietly through IgnoreXError.
    if (!known_.insert(w).second) return;
    long mask = kMask;
    if (auto it = extraMask_.find(w); it != extraMask_.end()) mask |= it->second;
    XSelectInput(gDpy, w, mask);
    // One damage object per window, so drawing into any window of the tree wakes the wait. Without
    // DAMAGE this does nothing.
    CreateDamage(damage_, w);
    // Recurses depth-first over the subtree. A child created during the walk is also reported by
    // CreateNotify, because the parent's selection came first.
    for (::Window c : Children(w)) Cover(c);
  }

  // CreateNotify and ReparentNotify cover new or moved windows. DestroyNotify forgets a window, so
  // an id the server hands out again is covered afresh. MapNotify stamps lastMap_. A change of
  // either name property drops the cached name. Interning _NET_WM_NAME here costs a round trip for
  // each property event.
  void Handle(const XEvent& e) {
    switch (e.type) {
      case CreateNotify:
        Cover(e.xcreatewindow.window);
        break;
      case ReparentNotify:
        Cover(e.xreparent.window);
        break;
      case DestroyNotify:
        known_.erase(e.xdestroywindow.window);
        names_.erase(e.xdestroywindow.window);
        break;
      case MapNotify:
        lastMap_ = Clock::now();
        break;
      case PropertyNotify:
        // Only the cache is dropped here; Name() reads the new value on its next call.
        if (e.xproperty.atom == XA_WM_NAME || e.xproperty.atom == A("_NET_WM_NAME"))
          names_.erase(e.xproperty.window);
        break;
      default:
        break;
    }
    // The callback also sees events Handle ignores, such as GenericEvent, ButtonPress and the
    // damage and cursor notifications.
    if (onEvent_) onEvent_(e);
  }

  // Left with Ok false when the Watcher was built without damage, which makes CreateDamage do
  // nothing.
  DamageExt damage_;
  std::unordered_set<::Window> known_;
  std::unordered_map<::Window, long> extraMask_;
  std::unordered_map<::Window, std::string> names_;
  std::function<void(const XEvent&)> onEvent_;
  Clock::time_point lastMap_ = Clock::now();
  // -1 means no extra fd, and WaitUntil polls only the X socket.
  int extraFd_ = -1;
};

::Window FindViewableNamed(Watcher& w, const std::string& name,
                           const std::unordered_set<::Window>* ignore = nullptr) {
  // known_ is unordered, so when several viewable windows share the name, any one of them may be
  // returned. The root and the ignored ids are skipped, and 0 means none. The cached name is
  // compared before Viewable's round trip.
  for (::Window win : w.Known())
    if (win != gRoot && (!ignore || !ignore->count(win)) && w.Name(win) == name && Viewable(win)) return win;
  return 0;
}

// A plain top-level window that asks the window manager for exactly this place.
::Window MakeWindow(Geo g, const char* title, unsigned long background) {
  ::Window w = XCreateSimpleWindow(gDpy, gRoot, g.X, g.Y, static_cast<unsigned>(g.W),
                                   static_cast<unsigned>(g.H), 0, 0, background);
  // The user-specified position and size flags ask the window manager to honour the exact place,
  // and the program-specified ones are set too. The window has no border, and background is a raw
  // pixel value, so 0x808080 is grey only on a 24-bit TrueColor visual. The window is not mapped
  // here.
  XSizeHints hints{};
  hints.flags = USPosition | USSize | PPosition | PSize;
  hints.x = g.X;
  hints.y = g.Y;
  hints.width = g.W;
  hints.height = g.H;
  XSetWMNormalHints(gDpy, w, &hints);
  XStoreName(gDpy, w, title);
  return w;
}

// ---- the tray --------------------------------------------------------------

::Window TrayManager() {
  // The tray selection is per screen, _NET_SYSTEM_TRAY_S followed by the screen number. None means
  // no tray manager.
  std::string sel = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(gDpy));
  return XGetSelectionOwner(gDpy, A(sel.c_str()));
}

// Depth-first. A window carrying _XEMBED_INFO is an icon only when it is viewable and not a direct
// child of the root, since an icon not yet embedded, or left behind, sits at the root. An icon's
// own children are not searched.
void CollectEmbedded(::Window w, std::vector<::Window>& out) {
  for (::Window c : Children(w)) {
    if (HasProperty(c, A("_XEMBED_INFO"))) {
      if (Viewable(c) && Parent(c) != gRoot) out.push_back(c);
      continue;
    }
    CollectEmbedded(c, out);
  }
}

// Icons are embedded in the tray's own windows, not under the selection owner
// (often an invisible window), so the whole tree is searched.
std::vector<::Window> TrayIcons() {
  // With no selection owner the list is empty, even when windows carrying _XEMBED_INFO exist.
  std::vector<::Window> out;
  if (TrayManager() == None) return out;
  for (::Window top : Children(gRoot)) CollectEmbedded(top, out);
  return out;
}

// Icons that vanish between the listing and their geometry are skipped. Each line is "id x y w h",
// with a decimal id.
void PrintIcons(const std::vector<::Window>& icons) {
  for (::Window w : icons)
    if (auto g = AbsGeometry(w)) std::printf("%lu %d %d %d %d\n", w, g->X, g->Y, g->W, g->H);
}

// ---- regions ---------------------------------------------------------------

struct RectL {
  // long holds the file's coordinates and products of them in SameRegion.
  long L, T, R, B;
};

// One rect per line as "L T R B"; blank lines and lines starting with '#' are skipped.
std::vector<RectL> ReadRects(const char* path) {
  // Coordinates are kept within ±32768 so that the bounding box, and its area check in SameRegion,
  // stay small. At most 2^20 rects are read per file.
  constexpr long kMaxCoord = 1L << 15;
  constexpr size_t kMaxRects = 1 << 20;
  std::ifstream in(path);
  if (!in) Fail(std::string("cannot read ") + path);
  std::vector<RectL> out;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Lines holding only spaces, tabs or CR are skipped. A first visible character of '#' marks a
    // comment.
    if (line.find_first_not_of(" \t\r") == std::string::npos || line[line.find_first_not_of(" \t")] == '#')
      continue;
    std::istringstream ls(line);
    RectL r{};
    std::string rest;
    // Exactly four numbers are needed: "0 0 10" fails, and so does "0 0 10 10 5", because of the
    // extra token.
    if (!(ls >> r.L >> r.T >> r.R >> r.B) || (ls >> rest))
      Fail(std::string(path) + ":" + std::to_string(lineNo) + ": expected 'L T R B'");
    for (long v : {r.L, r.T, r.R, r.B})
      if (v < -kMaxCoord || v > kMaxCoord)
        Fail(std::string(path) + ":" + std::to_string(lineNo) + ": coordinate out of range");
    // Empty rects, with R == L or B == T, are allowed; SameRegion leaves them out of the bounding
    // box.
    if (r.R < r.L || r.B < r.T)
      Fail(std::string(path) + ":" + std::to_string(lineNo) + ": right or bottom before left or top");
    if (out.size() == kMaxRects) Fail(std::string(path) + ": too many rects");
    out.push_back(r);
  }
  return out;
}

// The server keeps a shape in its own banding, so two lists are the same region
// when they cover the same pixels, whatever their rects.
int SameRegion(const char* pathA, const char* pathB) {
  // Takes the bounding box of both lists' non-empty rects, paints each list into its own byte mask
  // over that box, and compares them pixel by pixel. With A = "0 0 10 10" and B = "0 0 10 5", "0 5
  // 10 10" the result is "same". With B = "0 0 10 9" it prints that 10 pixels are only in A, the
  // first at 0 9, and returns 1.
  auto a = ReadRects(pathA), b = ReadRects(pathB);
  long l = LONG_MAX, t = LONG_MAX, r = LONG_MIN, bo = LONG_MIN;
  for (const auto* list : {&a, &b})
    for (const RectL& x : *list) {
      if (x.R == x.L || x.B == x.T) continue;
      l = std::min(l, x.L), t = std::min(t, x.T), r = std::max(r, x.R), bo = std::max(bo, x.B);
    }
  // No non-empty rect in either file: both regions are empty and so equal.
  if (l == LONG_MAX) {
    std::printf("same: both empty\n");
    return 0;
  }
  const long w = r - l, h = bo - t;
  // Each mask takes one byte per pixel, so a box of more than 2^26 pixels is refused rather than
  // allocated.
  if (w * h > (1L << 26)) Fail("regions too large to compare");
  auto paint = [&](const std::vector<RectL>& list) {
    // Overlapping rects just set the same bytes again, so a list's coverage does not depend on how
    // its rects are split.
    std::vector<uint8_t> m(static_cast<size_t>(w * h));
    for (const RectL& x : list)
      for (long y = x.T; y < x.B; ++y)
        std::fill_n(m.begin() + (y - t) * w + (x.L - l), x.R - x.L, uint8_t{1});
    return m;
  };
  auto ma = paint(a), mb = paint(b);
  long onlyA = 0, onlyB = 0, firstX = 0, firstY = 0;
  for (long i = 0; i < w * h; ++i) {
    if (ma[i] == mb[i]) continue;
    // The first difference in row-major order, turned back into absolute coordinates.
    if (onlyA + onlyB == 0) firstX = l + i % w, firstY = t + i / w;
    (ma[i] ? onlyA : onlyB)++;
  }
  if (onlyA + onlyB == 0) {
    std::printf("same\n");
    return 0;
  }
  std::printf("differ: %ld pixels only in %s, %ld only in %s; first at %ld %ld\n", onlyA, pathA, onlyB, pathB,
              firstX, firstY);
  return 1;
}

// ---- subcommands -----------------------------------------------------------

// Any process, not only our children: a pidfd turns readable when it has ended.
int CmdWaitPid(pid_t pid, int timeout) {
  // pidfd_open works for any process, not only a child, and the fd turns readable when the process
  // ends. ESRCH means it has already ended, which counts as success. The process is never reaped
  // here.
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    if (errno == ESRCH) return 0;  // gone already
    Fail(std::string("pidfd_open: ") + std::strerror(errno));
  }
  pollfd p{fd, POLLIN, 0};
  int r = 0;
  do {
    // EINTR restarts the poll with the whole timeout again. A timeout of 0 only checks once. A
    // timeout or a poll error gives status 1.
    r = poll(&p, 1, timeout);
  } while (r < 0 && errno == EINTR);
  close(fd);
  return r > 0 ? 0 : 1;
}

// The Watcher exists before the first check, so a map during the wait wakes it. A matching window
// that is already viewable returns at once. The id is printed in decimal.
int CmdWaitMap(const char* name, int timeout) {
  Watcher w(false);
  ::Window found = 0;
  if (!w.WaitUntil([&] { return (found = FindViewableNamed(w, name)) != 0; }, timeout)) {
    std::fprintf(stderr, "xprobe: no window named '%s' mapped within %d ms\n", name, timeout);
    return 1;
  }
  std::printf("%lu\n", found);
  return 0;
}

// The snapshot is taken before the fork, and start before it as well, so the time includes fork
// and exec. In the child, PR_SET_PDEATHSIG makes CMD die with xprobe, and the X socket is closed
// so the child does not share this connection. Exit status 127 reports an exec failure.
int CmdExecMap(const char* name, int timeout, char** argv) {
  Watcher w(false);
  // A window of an earlier run may not be destroyed yet: only new ones count.
  const std::unordered_set<::Window> before = w.Known();
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(ConnectionNumber(gDpy));
    dup2(2, 1);  // our stdout carries the measurement only
    execvp(argv[0], argv);
    std::fprintf(stderr, "xprobe: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // Without a pidfd, the child's exit is noticed only when some X event wakes the wait.
  if (pidfd >= 0) w.WatchFd(pidfd);
  bool exited = false;
  int status = 0;
  ::Window found = 0;
  bool ok = w.WaitUntil(
      [&] {
        // The child is checked first, so its exit ends the wait as a failure even if its window
        // appeared at the same time.
        if (waitpid(pid, &status, WNOHANG) == pid) return exited = true;
        return (found = FindViewableNamed(w, name, &before)) != 0;
      },
      timeout);
  // On a timeout the child is terminated and reaped before reporting. A child that exited has
  // already been reaped by waitpid above.
  if (exited || !ok) {
    if (!exited) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
    }
    std::fprintf(stderr, "xprobe: %s %s before a window named '%s' was mapped\n", argv[0],
                 exited ? "exited" : "timed out", name);
    return 1;
  }
  // LastMap is the latest MapNotify handled before the condition held, from any window, so MS runs
  // from just before the fork up to that map.
  const double ms = std::chrono::duration<double, std::milli>(w.LastMap() - start).count();
  std::printf("%d %.1f\n", static_cast<int>(pid), ms);
  std::fflush(stdout);
  waitpid(pid, &status, 0);  // the caller measures the child, then stops it
  return 0;
}

// A dead window fails with status 2 rather than 1.
int CmdGeometry(::Window win) {
  auto g = AbsGeometry(win);
  if (!g) Fail("no such window");
  std::printf("%d %d %d %d\n", g->X, g->Y, g->W, g->H);
  return 0;
}

// Fails without SHAPE or on a dead window. Each requested kind is fetched from the server, and
// each rect's x, y, width and height are printed as L T R B, so x = 10, y = 20, w = 5, h = 3
// prints "10 20 15 23". Without a kind, each list starts with a line "bounding N" or "input N".
int CmdShape(::Window win, const char* which) {
  int ev = 0, err = 0;
  if (!XShapeQueryExtension(gDpy, &ev, &err)) Fail("no SHAPE extension");
  XWindowAttributes a;
  if (!XGetWindowAttributes(gDpy, win, &a)) Fail("no such window");
  struct Kind {
    const char* Name;
    int Kind;
  };
  for (Kind k : {Kind{"bounding", ShapeBounding}, Kind{"input", ShapeInput}}) {
    if (which && std::strcmp(which, k.Name) != 0) continue;
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(gDpy, win, k.Kind, &count, &ordering);
    if (!which) std::printf("%s %d\n", k.Name, count);
    for (int i = 0; i < count; ++i)
      std::printf("%d %d %d %d\n", rects[i].x, rects[i].y, rects[i].x + rects[i].width,
                  rects[i].y + rects[i].height);
    if (rects) XFree(rects);
  }
  // An unknown kind matches neither loop pass, so nothing is printed before this failure.
  if (which && std::strcmp(which, "bounding") != 0 && std::strcmp(which, "input") != 0)
    Fail(std::string("unknown shape kind: ") + which);
  return 0;
}

// Decimal ids, one per line, in the property's order.
int CmdIds(const std::vector<unsigned long>& ids) {
  for (unsigned long id : ids) std::printf("%lu\n", id);
  return 0;
}

// Only an XA_ATOM property is read. An absent one prints nothing and still exits 0.
int CmdAtoms(::Window win, const char* prop) {
  for (unsigned long a : GetLongs(win, A(prop), XA_ATOM)) std::printf("%s\n", AtomName(a).c_str());
  return 0;
}

// Fewer than 4 cardinals counts as absent. EWMH orders the extents left, right, top, bottom.
int CmdFrame(::Window win) {
  auto v = GetLongs(win, A("_NET_FRAME_EXTENTS"), XA_CARDINAL);
  if (v.size() < 4)
    std::printf("absent\n");
  else
    std::printf("%lu %lu %lu %lu\n", v[0], v[1], v[2], v[3]);
  return 0;
}

// Off-screen coordinates fail with status 2.
int CmdPixel(int x, int y) {
  auto c = Pixel(x, y);
  if (!c) Fail("pixel outside the screen");
  std::printf("%d %d %d\n", c->R, c->G, c->B);
  return 0;
}

// No tray manager is status 1, while an empty tray prints nothing and returns 0.
int CmdTrayIcons() {
  if (TrayManager() == None) {
    std::fprintf(stderr, "xprobe: no tray manager\n");
    return 1;
  }
  PrintIcons(TrayIcons());
  return 0;
}

// Maps a probe window until the window manager lists it. openbox sets
// _NET_SUPPORTING_WM_CHECK a moment before it manages windows and drops a map
// request that comes in between (a window mapped before it starts is taken), so a
// probe not taken within half a second is replaced, once the check is there.
int CmdWaitWm(int timeout) {
  // Each round maps an 8 x 8 probe at 0,0 and waits up to 500 ms, or less near the deadline, for
  // it to appear in _NET_CLIENT_LIST. The probe is then destroyed, with XSync so it does not
  // linger. If it was not taken, the loop waits for a live check window and tries again. When the
  // check is already there, that wait returns at once, so a 3000 ms timeout allows about six
  // probes.
  Watcher w(false);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
  auto left = [&] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, ms));
  };
  auto hasWm = [] {
    auto check = GetLongs(gRoot, A("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    XWindowAttributes a;
    // The check window must exist too; XGetWindowAttributes fails for a dead window, which a
    // property left on the root can name.
    return !check.empty() && XGetWindowAttributes(gDpy, check[0], &a);
  };
  while (left() > 0) {
    ::Window probe = MakeWindow(Geo{0, 0, 8, 8}, "xprobe-wm-check", 0);
    XMapWindow(gDpy, probe);
    const bool taken = w.WaitUntil([&] { return Contains(ClientList(), probe); }, std::min(500, left()));
    XDestroyWindow(gDpy, probe);
    XSync(gDpy, False);
    if (taken) return 0;
    if (!w.WaitUntil(hasWm, left())) break;
  }
  std::fprintf(stderr, "xprobe: no window manager took a window within %d ms\n", timeout);
  return 1;
}

// A new tray owner announces itself with a MANAGER message sent to the root with
// StructureNotifyMask, which the Watcher selects, so the wait wakes for it.
int CmdWaitTray(int timeout) {
  Watcher w(false);
  if (w.WaitUntil([] { return TrayManager() != None; }, timeout)) return 0;
  std::fprintf(stderr, "xprobe: no tray manager within %d ms\n", timeout);
  return 1;
}

// Needs exactly N icons, not at least N. The last list read is printed whether the wait succeeds
// or not.
int CmdWaitTrayIcons(int count, int timeout) {
  Watcher w(false);
  std::vector<::Window> icons;
  bool ok = w.WaitUntil(
      [&] {
        icons = TrayIcons();
        return static_cast<int>(icons.size()) == count;
      },
      timeout);
  PrintIcons(icons);
  if (!ok)
    std::fprintf(stderr, "xprobe: %zu tray icons, not %d, after %d ms\n", icons.size(), count, timeout);
  return ok ? 0 : 1;
}

// Only direct children of the root are looked at, bottom to top, and only those both
// override-redirect and viewable.
std::vector<::Window> ViewableOverrides() {
  std::vector<::Window> out;
  for (::Window c : Children(gRoot)) {
    XWindowAttributes a;
    if (XGetWindowAttributes(gDpy, c, &a) && a.override_redirect && a.map_state == IsViewable)
      out.push_back(c);
  }
  return out;
}

// `before` lists the windows to ignore; without it, those viewable now. Passing the
// list taken before the action that opens the window avoids missing a quick one.
int CmdWaitOverride(int timeout, int minHeight, const std::optional<std::vector<::Window>>& ignore) {
  // With no list given, the windows viewable now are ignored. A window opened by an action that
  // ran before this call is then ignored too, which is why a caller can pass a list taken earlier.
  // An empty given list ignores nothing.
  Watcher w(false);
  const auto before = ignore ? *ignore : ViewableOverrides();
  ::Window found = 0;
  bool ok = w.WaitUntil(
      [&] {
        for (::Window c : ViewableOverrides()) {
          if (std::find(before.begin(), before.end(), c) != before.end()) continue;
          auto g = AbsGeometry(c);
          if (g && g->H >= minHeight) {
            found = c;
            return true;
          }
        }
        return false;
      },
      timeout);
  if (!ok) {
    std::fprintf(stderr, "xprobe: no new override-redirect window within %d ms\n", timeout);
    return 1;
  }
  // The window may vanish after it was found; it is then reported with zeros.
  auto g = AbsGeometry(found).value_or(Geo{});
  std::printf("%lu %d %d %d %d\n", found, g.X, g.Y, g.W, g.H);
  return 0;
}

// Runs CMD (a click) and times from the first button press the server takes to
// the map of a new override-redirect window at least MIN_H high, both as they
// reach us. Prints 'ID MS'.
int CmdTimeOverride(int timeout, int minHeight, char** argv) {
  // Raw presses are selected, and the Watcher built, before the fork, so CMD's click cannot arrive
  // unseen. The callback stamps only the first raw press and the first map of each
  // override-redirect top-level, as reported through the root's substructure selection. A window
  // counts only when it is new, has a stamped map and is at least MIN_H high.
  InputExt ext = InitInput();
  if (!ext.Ok) Fail("no XInput 2.1 extension");
  SelectRawPresses(ext);
  Watcher w(false);
  const auto before = ViewableOverrides();
  std::optional<Clock::time_point> pressed;
  std::unordered_map<::Window, Clock::time_point> mapped;
  w.OnEvent([&](const XEvent& e) {
    if (e.type == GenericEvent && e.xcookie.extension == ext.Opcode &&
        e.xcookie.evtype == XI_RawButtonPress && !pressed)
      pressed = Clock::now();
    // xmap.event equal to the root means the map was reported through the root's
    // SubstructureNotify, that is, for a top-level window. emplace keeps the first map time for
    // each window.
    if (e.type == MapNotify && e.xmap.event == gRoot && e.xmap.override_redirect)
      mapped.emplace(e.xmap.window, Clock::now());
  });
  pid_t pid = fork();
  if (pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(ConnectionNumber(gDpy));
    dup2(2, 1);  // our stdout carries the measurement only
    execvp(argv[0], argv);
    std::fprintf(stderr, "xprobe: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  ::Window found = 0;
  bool ok = w.WaitUntil(
      [&] {
        if (!pressed) return false;
        for (::Window c : ViewableOverrides()) {
          if (std::find(before.begin(), before.end(), c) != before.end() || !mapped.count(c)) continue;
          auto g = AbsGeometry(c);
          if (g && g->H >= minHeight) {
            found = c;
            return true;
          }
        }
        return false;
      },
      timeout);
  int status = 0;
  // Blocks until CMD ends, after success and after a timeout alike; CMD is not killed here.
  waitpid(pid, &status, 0);
  if (!ok) {
    std::fprintf(stderr, "xprobe: %s within %d ms\n",
                 pressed ? "no new override-redirect window" : "no button press", timeout);
    return 1;
  }
  const double ms = std::chrono::duration<double, std::milli>(mapped[found] - *pressed).count();
  std::printf("%lu %.1f\n", found, ms);
  return 0;
}

// Prints the serial of the cursor shown now, for a later wait-cursor-not.
int CmdCursor() {
  FixesExt ext = InitFixes();
  if (!ext.Ok) Fail("no XFIXES 2 extension");
  std::printf("%lu\n", CursorSerial(ext));
  return 0;
}

// The cursor notifications are selected before the Watcher is built, so every change of cursor
// wakes the wait. The last serial read is printed even on a timeout, and then it equals SERIAL.
int CmdWaitCursorNot(unsigned long serial, int timeout) {
  FixesExt ext = InitFixes();
  if (!ext.Ok) Fail("no XFIXES 2 extension");
  SelectCursorInput(ext);
  Watcher w(false);
  unsigned long now = serial;
  bool ok = w.WaitUntil([&] { return (now = CursorSerial(ext)) != serial; }, timeout);
  std::printf("%lu\n", now);
  return ok ? 0 : 1;
}

// Until `upper` is above `lower` in _NET_CLIENT_LIST_STACKING.
int CmdWaitAbove(::Window upper, ::Window lower, int timeout) {
  // The stacking list runs from bottom to top, so UPPER must come later in it. Both windows must
  // be listed; an unlisted one keeps the wait going.
  Watcher w(false);
  auto above = [&] {
    auto s = StackingList();
    auto u = std::find(s.begin(), s.end(), upper), l = std::find(s.begin(), s.end(), lower);
    return u != s.end() && l != s.end() && u > l;
  };
  return w.WaitUntil(above, timeout) ? 0 : 1;
}

// A destroyed window also counts as gone, since Viewable fails for it.
int CmdWaitGone(::Window win, int timeout) {
  Watcher w(false);
  if (w.WaitUntil([&] { return !Viewable(win); }, timeout)) return 0;
  std::fprintf(stderr, "xprobe: window %lu still viewable after %d ms\n", win, timeout);
  return 1;
}

int CmdWaitClient(::Window win, const char* how, int timeout) {
  // Left unset only on the Fail path, which exits.
  bool want;
  if (std::strcmp(how, "listed") == 0)
    want = true;
  else if (std::strcmp(how, "unlisted") == 0)
    want = false;
  else
    Fail(std::string("expected listed or unlisted, not ") + how);
  Watcher w(false);
  if (w.WaitUntil([&] { return Contains(ClientList(), win) == want; }, timeout)) return 0;
  std::fprintf(stderr, "xprobe: window %lu still %s after %d ms\n", win, want ? "unlisted" : "listed",
               timeout);
  return 1;
}

// Until the client area's origin is at (x, y), or with `moved`, anywhere else.
int CmdWaitPos(::Window win, int x, int y, int timeout, bool moved) {
  // The condition is XORed with moved. For X Y = 100 80, wait-pos is done at exactly (100, 80),
  // while wait-moved is done at any other origin, such as (101, 80). The last origin read is
  // printed, and nothing when the window is gone.
  Watcher w(false);
  std::optional<Geo> g;
  bool ok = w.WaitUntil(
      [&] {
        g = AbsGeometry(win);
        return g && ((g->X == x && g->Y == y) != moved);
      },
      timeout);
  if (g) std::printf("%d %d\n", g->X, g->Y);
  return ok ? 0 : 1;
}

// An off-screen pixel fails at once instead of timing out. The Watcher is built with damage so
// that any drawing wakes the check, and differ inverts the match as moved does in CmdWaitPos.
int CmdWaitPixel(int x, int y, Rgb want, int timeout, bool differ) {
  if (!Pixel(x, y)) Fail("pixel outside the screen");
  Watcher w(true);
  std::optional<Rgb> c;
  bool ok = w.WaitUntil(
      [&] {
        c = Pixel(x, y);
        return c && ((*c == want) != differ);
      },
      timeout);
  if (c) std::printf("%d %d %d\n", c->R, c->G, c->B);
  return ok ? 0 : 1;
}

// The first hash is taken before the Watcher exists, but the condition compares against it on its
// very first check, so a change made in between is still caught.
int CmdWaitChange(Geo area, int timeout) {
  auto first = AreaHash(area);
  if (!first) Fail("area outside the screen");
  Watcher w(true);
  if (w.WaitUntil([&] { return AreaHash(area) != first; }, timeout)) return 0;
  std::fprintf(stderr, "xprobe: area unchanged for %d ms\n", timeout);
  return 1;
}

// How often the screen area changes within `ms`, counted on every drawing into it.
int CmdCountChanges(Geo area, int ms) {
  // The condition is always false, so the wait lasts the whole MS and only counts. Each wake
  // hashes once, so several drawings between two wakes count as one change. Going A, B, then back
  // to A counts 2, because only successive hashes are compared.
  auto last = AreaHash(area);
  if (!last) Fail("area outside the screen");
  Watcher w(true);
  int changes = 0;
  w.WaitUntil(
      [&] {
        auto now = AreaHash(area);
        // An unreadable area is not counted and does not replace the last hash.
        if (now && now != last) ++changes, last = now;
        return false;
      },
      ms);
  std::printf("%d\n", changes);
  return 0;
}

// Sends WIN `count` pointer motions at once, so that they arrive together, as a
// fast pointer queues them; WIN's owner sees them as motion over the window.
int CmdMotion(::Window win, int count) {
  // A dead window fails with status 2. Each event goes to the clients of WIN that select
  // PointerMotionMask, without propagation, and the server marks it as sent. Its x and y are both
  // half the smaller side, so a 200 x 150 window gets (75, 75).
  XWindowAttributes a;
  if (!XGetWindowAttributes(gDpy, win, &a)) Fail("no such window");
  for (int i = 0; i < count; ++i) {
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.window = win;
    e.xmotion.root = gRoot;
    e.xmotion.time = CurrentTime;
    e.xmotion.x = e.xmotion.y = std::min(a.width, a.height) / 2;
    e.xmotion.same_screen = True;
    XSendEvent(gDpy, win, False, PointerMotionMask, &e);
  }
  // The events sit in Xlib's buffer until this flush, so they leave together.
  XSync(gDpy, False);
  return 0;
}

// Until nothing has been drawn into the window (or its subwindows) for `quietMs`.
int CmdWaitQuiet(::Window win, int quietMs, int timeout) {
  // Damage objects are made only for the subtree as it is now; no Watcher runs, so windows created
  // later are not covered. Each pass discards the queued damage events and then sleeps up to
  // QUIET, or up to the time left. With QUIET 200 and TIMEOUT 1000, a 200 ms gap returns 0, while
  // drawing every 100 ms fails at 1000.
  if (!Viewable(win)) Fail("window not viewable");
  DamageExt ext = InitDamage();
  if (!ext.Ok) Fail("no DAMAGE extension");
  std::function<void(::Window)> cover = [&](::Window x) {
    CreateDamage(ext, x);
    for (::Window c : Children(x)) cover(c);
  };
  cover(win);
  XSync(gDpy, False);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
  for (;;) {
    while (XPending(gDpy) > 0) {
      XEvent e;
      XNextEvent(gDpy, &e);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      std::fprintf(stderr, "xprobe: window %lu still drawing after %d ms\n", win, timeout);
      return 1;
    }
    pollfd p{ConnectionNumber(gDpy), POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(std::min<long long>(quietMs, left)));
    // A poll that timed out on the full QUIET, not on a shorter remainder, proves a quiet period;
    // a shorter one goes round and then fails on the deadline.
    if (r == 0 && quietMs <= left) return 0;
    if (r < 0 && errno != EINTR) Fail(std::string("poll: ") + std::strerror(errno));
  }
}

// Maps a plain window and stays until killed; prints its id once it is managed.
int CmdWindow(Geo g, const char* title) {
  // The window manager gets a fixed 10 s to list and show the window, and a failure exits with
  // status 1. After the id is printed, the process blocks reading events forever, so the
  // connection and the window last until it is killed.
  Watcher w(false);
  ::Window win = MakeWindow(g, title, 0x808080);
  XMapWindow(gDpy, win);
  if (!w.WaitUntil([&] { return Contains(ClientList(), win) && Viewable(win); }, 10000))
    Fail("the window manager did not take the window", 1);
  std::printf("%lu\n", win);
  std::fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(gDpy, &e);
  }
}

// Maps a window below `below` (if given) and reports whether a button press reaches it.
int CmdCatchClick(Geo g, int timeout, ::Window below) {
  // ButtonPress is added before mapping, so no press is missed. The callback records only the
  // first press on the catcher, in root coordinates. When BELOW_WIN is given, the catcher is
  // lowered, and the wait lasts until it comes earlier than BELOW_WIN in the bottom-to-top
  // stacking list.
  Watcher w(false);
  ::Window win = MakeWindow(g, "xprobe-catcher", 0xffffff);
  w.AddMask(win, ButtonPressMask);
  bool pressed = false;
  int px = 0, py = 0;
  w.OnEvent([&](const XEvent& e) {
    if (e.type == ButtonPress && e.xbutton.window == win && !pressed) {
      pressed = true;
      px = e.xbutton.x_root;
      py = e.xbutton.y_root;
    }
  });
  XMapWindow(gDpy, win);
  if (!w.WaitUntil([&] { return Contains(ClientList(), win) && Viewable(win); }, 10000))
    Fail("the window manager did not take the catcher", 1);
  if (below) {
    XLowerWindow(gDpy, win);
    auto isBelow = [&] {
      auto s = StackingList();
      auto me = std::find(s.begin(), s.end(), win), other = std::find(s.begin(), s.end(), below);
      return me != s.end() && other != s.end() && me < other;
    };
    if (!w.WaitUntil(isBelow, 5000)) Fail("the catcher could not be put below the window", 1);
  }
  std::printf("ready %lu\n", win);
  std::fflush(stdout);
  // Presses that came before "ready" are forgotten, so only a press after the caller was told
  // counts.
  pressed = false;
  bool ok = w.WaitUntil([&] { return pressed; }, timeout);
  if (ok)
    std::printf("press %d %d\n", px, py);
  else
    std::printf("none\n");
  std::fflush(stdout);
  return ok ? 0 : 1;
}

// Goes to stderr, since stdout carries only the results.
void Usage() {
  std::fputs(
      "usage: xprobe COMMAND ARGS  (times in ms, windows as decimal or 0x ids)\n"
      "  wait-map NAME TIMEOUT             print the id of a viewable window named NAME\n"
      "  exec-map NAME TIMEOUT -- CMD...   run CMD, print 'PID MS' when its window NAME maps,\n"
      "                                    then wait for CMD to end (it dies with us)\n"
      "  geometry WIN                      client area: x y w h\n"
      "  shape WIN [bounding|input]        shape rects as L T R B\n"
      "  client-list | stacking            _NET_CLIENT_LIST / _NET_CLIENT_LIST_STACKING\n"
      "  state WIN | type WIN              _NET_WM_STATE / _NET_WM_WINDOW_TYPE atom names\n"
      "  frame WIN                         _NET_FRAME_EXTENTS: l r t b, or 'absent'\n"
      "  pixel X Y                         root pixel: r g b\n"
      "  tray-icons                        docked icons: id x y w h\n"
      "  wait-wm TIMEOUT                   until the window manager manages windows\n"
      "  wait-tray TIMEOUT                 until a tray manager owns its selection\n"
      "  wait-tray-icons N TIMEOUT         until N icons are docked; prints them\n"
      "  overrides                         viewable override-redirect windows\n"
      "  wait-override TIMEOUT [MIN_H [-- IGNORED_ID...]]\n"
      "                                    a newly viewable override-redirect window at least\n"
      "                                    MIN_H high, not among IGNORED_ID (default: those\n"
      "                                    viewable at the start): id x y w h\n"
      "  time-override TIMEOUT MIN_H -- CMD...\n"
      "                                    run CMD (a click), print 'ID MS': MS from the first\n"
      "                                    button press to the map of a new override-redirect\n"
      "                                    window at least MIN_H high\n"
      "  wait-above UPPER LOWER TIMEOUT    until UPPER is stacked above LOWER\n"
      "  wait-gone WIN TIMEOUT             until WIN is unmapped or destroyed\n"
      "  wait-client WIN listed|unlisted TIMEOUT\n"
      "  wait-pos WIN X Y TIMEOUT          until the client origin is at X Y; prints it\n"
      "  wait-moved WIN X Y TIMEOUT        until the client origin is not at X Y; prints it\n"
      "  wait-pixel X Y R G B TIMEOUT      until the root pixel is R G B; prints it\n"
      "  wait-pixel-not X Y R G B TIMEOUT  until it is not\n"
      "  wait-change X Y W H TIMEOUT       until the screen area changes\n"
      "  count-changes X Y W H MS          how often the screen area changes within MS\n"
      "  motion WIN N                      send WIN N pointer motions at once\n"
      "  resources WIN                     server resources of WIN's client: TYPE COUNT\n"
      "  destroy WIN                       destroy WIN, as a tray that goes away may\n"
      "  wait-quiet WIN QUIET TIMEOUT      until nothing is drawn into WIN for QUIET\n"
      "  cursor                            serial of the cursor shown now\n"
      "  wait-cursor-not SERIAL TIMEOUT    until another cursor is shown (a pointer grab\n"
      "                                    with its own cursor, as a window manager's move)\n"
      "  window X Y W H TITLE              map a plain window, print its id, stay until killed\n"
      "  catch-click X Y W H TIMEOUT [BELOW_WIN]\n"
      "                                    map a window (below BELOW_WIN), print 'ready ID',\n"
      "                                    then 'press X Y' or 'none'\n"
      "  same-region FILE_A FILE_B         whether two 'L T R B' lists cover the same pixels\n"
      "  wait-pid PID TIMEOUT              until process PID has ended (no display needed)\n",
      stderr);
}

}  // namespace

// same-region, wait-pid and help need no display and are handled before Connect. need() exits with
// status 2 on a wrong argument count. In "return need(n), Cmd(...)", the comma operator runs need
// first, so a[...] is read only when those arguments exist.
int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return 2;
  }
  const std::string_view cmd = argv[1];
  const int n = argc - 2;
  char** a = argv + 2;
  auto need = [&](int count) {
    if (n != count) {
      Usage();
      std::exit(2);
    }
  };

  if (cmd == "same-region") {
    need(2);
    return SameRegion(a[0], a[1]);
  }
  if (cmd == "wait-pid") {
    need(2);
    long pid = ParseLong(a[0], "pid");
    // pid_t is an int, so only 1..INT_MAX are valid process ids here.
    if (pid <= 0 || pid > INT_MAX) Fail("bad pid");
    return CmdWaitPid(static_cast<pid_t>(pid), ParseTimeout(a[1]));
  }
  if (cmd == "-h" || cmd == "--help" || cmd == "help") {
    Usage();
    return 0;
  }

  Connect();
  if (cmd == "wait-map") return need(2), CmdWaitMap(a[0], ParseTimeout(a[1]));
  if (cmd == "exec-map") {
    // exec-map needs NAME, TIMEOUT, "--" and at least one word of the command.
    if (n < 4 || std::strcmp(a[2], "--") != 0) {
      Usage();
      return 2;
    }
    return CmdExecMap(a[0], ParseTimeout(a[1]), a + 3);
  }
  if (cmd == "geometry") return need(1), CmdGeometry(ParseWindow(a[0]));
  if (cmd == "shape") {
    // SHAPE takes the window and at most one kind.
    if (n != 1 && n != 2) return Usage(), 2;
    return CmdShape(ParseWindow(a[0]), n == 2 ? a[1] : nullptr);
  }
  if (cmd == "client-list") return need(0), CmdIds(ClientList());
  if (cmd == "stacking") return need(0), CmdIds(StackingList());
  if (cmd == "state") return need(1), CmdAtoms(ParseWindow(a[0]), "_NET_WM_STATE");
  if (cmd == "type") return need(1), CmdAtoms(ParseWindow(a[0]), "_NET_WM_WINDOW_TYPE");
  if (cmd == "frame") return need(1), CmdFrame(ParseWindow(a[0]));
  if (cmd == "pixel") return need(2), CmdPixel(ParseInt(a[0], "x"), ParseInt(a[1], "y"));
  if (cmd == "tray-icons") return need(0), CmdTrayIcons();
  if (cmd == "wait-wm") return need(1), CmdWaitWm(ParseTimeout(a[0]));
  if (cmd == "wait-tray") return need(1), CmdWaitTray(ParseTimeout(a[0]));
  if (cmd == "wait-tray-icons") return need(2), CmdWaitTrayIcons(ParseInt(a[0], "count"), ParseTimeout(a[1]));
  if (cmd == "overrides") {
    need(0);
    for (::Window c : ViewableOverrides()) std::printf("%lu\n", c);
    return 0;
  }
  if (cmd == "wait-override") {
    // For TIMEOUT [MIN_H [-- ids]], a third argument must be "--". "wait-override 2000 1 --" gives
    // an empty ignore list, which ignores nothing, unlike leaving the list out.
    if (n < 1 || (n >= 3 && std::strcmp(a[2], "--") != 0)) return Usage(), 2;
    std::optional<std::vector<::Window>> ignore;
    if (n >= 3) {
      ignore.emplace();
      for (int i = 3; i < n; ++i) ignore->push_back(ParseWindow(a[i]));
    }
    // MIN_H defaults to 1.
    return CmdWaitOverride(ParseTimeout(a[0]), n >= 2 ? ParseInt(a[1], "minimum height") : 1, ignore);
  }
  if (cmd == "time-override") {
    if (n < 4 || std::strcmp(a[2], "--") != 0) return Usage(), 2;
    return CmdTimeOverride(ParseTimeout(a[0]), ParseInt(a[1], "minimum height"), a + 3);
  }
  if (cmd == "wait-above")
    return need(3), CmdWaitAbove(ParseWindow(a[0]), ParseWindow(a[1]), ParseTimeout(a[2]));
  if (cmd == "wait-gone") return need(2), CmdWaitGone(ParseWindow(a[0]), ParseTimeout(a[1]));
  if (cmd == "wait-client") return need(3), CmdWaitClient(ParseWindow(a[0]), a[1], ParseTimeout(a[2]));
  if (cmd == "wait-pos" || cmd == "wait-moved") {
    need(4);
    return CmdWaitPos(ParseWindow(a[0]), ParseInt(a[1], "x"), ParseInt(a[2], "y"), ParseTimeout(a[3]),
                      cmd == "wait-moved");
  }
  if (cmd == "wait-pixel" || cmd == "wait-pixel-not") {
    need(6);
    Rgb want{ParseInt(a[2], "red"), ParseInt(a[3], "green"), ParseInt(a[4], "blue")};
    return CmdWaitPixel(ParseInt(a[0], "x"), ParseInt(a[1], "y"), want, ParseTimeout(a[5]),
                        cmd == "wait-pixel-not");
  }
  if (cmd == "wait-change") {
    need(5);
    Geo g{ParseInt(a[0], "x"), ParseInt(a[1], "y"), ParseInt(a[2], "width"), ParseInt(a[3], "height")};
    return CmdWaitChange(g, ParseTimeout(a[4]));
  }
  if (cmd == "count-changes") {
    need(5);
    Geo g{ParseInt(a[0], "x"), ParseInt(a[1], "y"), ParseInt(a[2], "width"), ParseInt(a[3], "height")};
    return CmdCountChanges(g, ParseTimeout(a[4]));
  }
  if (cmd == "motion") {
    need(2);
    int count = ParseInt(a[1], "count");
    // The count must be 1..1000.
    if (count < 1 || count > 1000) Fail("bad motion count");
    return CmdMotion(ParseWindow(a[0]), count);
  }
  if (cmd == "resources") {
    need(1);
    // Each line is a resource type and the count that WIN's client holds.
    for (const auto& [type, count] : ClientResources(ParseWindow(a[0])))
      std::printf("%s %lu\n", type.c_str(), count);
    return 0;
  }
  if (cmd == "destroy") {
    need(1);
    // The request is only buffered until XSync, and nothing else would flush it before the process
    // exits; X errors, as for an unknown window, are ignored.
    XDestroyWindow(gDpy, ParseWindow(a[0]));
    XSync(gDpy, False);
    return 0;
  }
  if (cmd == "cursor") return need(0), CmdCursor();
  if (cmd == "wait-cursor-not") {
    need(2);
    long serial = ParseLong(a[0], "cursor serial");
    // The serial must not be negative, since it is compared as an unsigned long.
    if (serial < 0) Fail("bad cursor serial");
    return CmdWaitCursorNot(static_cast<unsigned long>(serial), ParseTimeout(a[1]));
  }
  if (cmd == "wait-quiet")
    return need(3), CmdWaitQuiet(ParseWindow(a[0]), ParseTimeout(a[1]), ParseTimeout(a[2]));
  if (cmd == "window" || cmd == "catch-click") {
    if (cmd == "window") need(5);
    if (cmd == "catch-click" && n != 5 && n != 6) return Usage(), 2;
    Geo g{ParseInt(a[0], "x"), ParseInt(a[1], "y"), ParseInt(a[2], "width"), ParseInt(a[3], "height")};
    // Both sides must be 1..16384 before any window is created.
    if (g.W <= 0 || g.H <= 0 || g.W > 16384 || g.H > 16384) Fail("bad window size");
    if (cmd == "window") return CmdWindow(g, a[4]);
    // Without BELOW_WIN, 0 is passed and the catcher is not lowered.
    return CmdCatchClick(g, ParseTimeout(a[4]), n == 6 ? ParseWindow(a[5]) : 0);
  }
  // An unknown command prints the usage and exits with status 2.
  Usage();
  return 2;
}
