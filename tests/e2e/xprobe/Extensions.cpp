// DAMAGE, XFIXES, XInput 2 and X-Resource requests, packed by hand: we link X11
// and Xext only.
#include <cstring>
#include <string>

// After the standard headers: Xlibint.h defines min and max as macros.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XResproto.h>
#include <X11/extensions/damageproto.h>
#include <X11/extensions/xfixesproto.h>
#undef min
#undef max

#include "Probe.h"

namespace xprobe {
namespace {

// Holds the display lock over one request and its reply, as Xlib's own stubs do.
class Request {
 public:
  Request() { LockDisplay(dpy_); }
  ~Request() {
    ::Display* dpy = dpy_;  // the Xlibint macros name it so
    UnlockDisplay(dpy);
    SyncHandle();
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Every extension request starts with its major opcode and then its minor one.
  template <class Req>
  Req* New(const Extension& ext, CARD8 Req::*minorField, CARD8 minor, size_t size) {
    auto* req = static_cast<Req*>(_XGetRequest(dpy_, minor, size));
    req->reqType = static_cast<CARD8>(ext.Opcode);
    req->*minorField = minor;
    return req;
  }

  template <class Rep>
  bool Reply(Rep& rep, bool discard) {
    return _XReply(dpy_, reinterpret_cast<xReply*>(&rep), 0, discard ? xTrue : xFalse) != 0;
  }

  ::Display* Dpy() const { return dpy_; }

 private:
  ::Display* dpy_ = gDpy;
};

Extension Query(const char* name) {
  Extension ext;
  int event = 0, error = 0;
  ext.Ok = XQueryExtension(gDpy, name, &ext.Opcode, &event, &error);
  return ext;
}

// The extension, usable once `agree` has asked for the version we speak and the
// server's answer suits us.
template <class Agree>
Extension Init(const char* name, Agree agree) {
  Extension ext = Query(name);
  if (ext.Ok) {
    Request r;
    ext.Ok = agree(r, ext);
  }
  return ext;
}

// Only which XInput event came is read, so the cookie keeps no data.
Bool RawCookie(::Display*, XGenericEventCookie* cookie, xEvent* wire) {
  const auto* ge = reinterpret_cast<const xGenericEvent*>(wire);
  cookie->type = ge->type & 0x7f;
  cookie->send_event = (ge->type & 0x80) != 0;
  cookie->extension = ge->extension;
  cookie->evtype = ge->evtype;
  cookie->data = nullptr;
  return True;
}

}  // namespace

// ---- DAMAGE ----------------------------------------------------------------

Extension InitDamage() {
  return Init(DAMAGE_NAME, [](Request& r, const Extension& ext) {
    auto* req =
        r.New(ext, &xDamageQueryVersionReq::damageReqType, X_DamageQueryVersion, sz_xDamageQueryVersionReq);
    req->majorVersion = DAMAGE_MAJOR;
    req->minorVersion = DAMAGE_MINOR;
    xDamageQueryVersionReply rep;
    return r.Reply(rep, true);
  });
}

void CreateDamage(const Extension& damage, ::Window w) {
  if (!damage.Ok) return;
  Request r;
  auto* req = r.New(damage, &xDamageCreateReq::damageReqType, X_DamageCreate, sz_xDamageCreateReq);
  req->damage = static_cast<CARD32>(XAllocID(r.Dpy()));
  req->drawable = static_cast<CARD32>(w);
  req->level = XDamageReportRawRectangles;
}

// ---- XFIXES cursor -----------------------------------------------------------

Extension InitFixes() {
  return Init(XFIXES_NAME, [](Request& r, const Extension& ext) {
    auto* req =
        r.New(ext, &xXFixesQueryVersionReq::xfixesReqType, X_XFixesQueryVersion, sz_xXFixesQueryVersionReq);
    req->majorVersion = 2;  // cursor notification and images came with 2
    req->minorVersion = 0;
    xXFixesQueryVersionReply rep;
    return r.Reply(rep, true) && rep.majorVersion >= 2;
  });
}

unsigned long CursorSerial(const Extension& fixes) {
  Request r;
  r.New(fixes, &xXFixesGetCursorImageReq::xfixesReqType, X_XFixesGetCursorImage, sz_xXFixesGetCursorImageReq);
  xXFixesGetCursorImageReply rep;
  return r.Reply(rep, true) ? rep.cursorSerial : 0;  // the image is discarded
}

void SelectCursorInput(const Extension& fixes) {
  Request r;
  auto* req = r.New(fixes, &xXFixesSelectCursorInputReq::xfixesReqType, X_XFixesSelectCursorInput,
                    sz_xXFixesSelectCursorInputReq);
  req->window = static_cast<CARD32>(gRoot);
  req->eventMask = XFixesDisplayCursorNotifyMask;
}

// ---- XInput 2 raw button presses ------------------------------------------------

Extension InitInput() {
  Extension ext = Init("XInputExtension", [](Request& r, const Extension& input) {
    auto* req = r.New(input, &xXIQueryVersionReq::ReqType, X_XIQueryVersion, sz_xXIQueryVersionReq);
    req->major_version = 2;
    req->minor_version = 2;  // from 2.1 on, raw events reach us while another client grabs
    xXIQueryVersionReply rep;
    return r.Reply(rep, true) &&
           (rep.major_version > 2 || (rep.major_version == 2 && rep.minor_version >= 1));
  });
  if (ext.Ok) XESetWireToEventCookie(gDpy, ext.Opcode, RawCookie);
  return ext;
}

void SelectRawPresses(const Extension& input) {
  Request r;
  auto* req = r.New(input, &xXISelectEventsReq::ReqType, X_XISelectEvents,
                    sz_xXISelectEventsReq + sizeof(xXIEventMask) + 4);
  req->win = static_cast<CARD32>(gRoot);
  req->num_masks = 1;
  auto* head = reinterpret_cast<xXIEventMask*>(req + 1);
  head->deviceid = XIAllDevices;
  head->mask_len = 1;  // in 4-byte units
  auto* bits = reinterpret_cast<unsigned char*>(head + 1);
  std::memset(bits, 0, 4);
  bits[XI_RawButtonPress / 8] = static_cast<unsigned char>(1 << (XI_RawButtonPress % 8));
}

bool IsRawPress(const Extension& input, const XEvent& e) {
  return e.type == GenericEvent && e.xcookie.extension == input.Opcode &&
         e.xcookie.evtype == XI_RawButtonPress;
}

// ---- X-Resource --------------------------------------------------------------

std::vector<std::pair<std::string, unsigned long>> ClientResources(XID xid) {
  const Extension ext = Query(XRES_NAME);
  if (!ext.Ok) Fail("no X-Resource extension");
  std::vector<xXResType> types;
  bool ok = false;
  {
    Request r;
    auto* req = r.New(ext, &xXResQueryClientResourcesReq::XResReqType, X_XResQueryClientResources,
                      sz_xXResQueryClientResourcesReq);
    req->xid = static_cast<CARD32>(xid);
    xXResQueryClientResourcesReply rep;
    ok = r.Reply(rep, false);
    if (ok && rep.num_types <= rep.length / 2 && rep.num_types < 4096) {
      types.resize(rep.num_types);
      _XRead(r.Dpy(), reinterpret_cast<char*>(types.data()), static_cast<long>(rep.num_types) * sz_xXResType);
    } else if (ok) {
      _XEatDataWords(r.Dpy(), rep.length);
      ok = false;
    }
  }
  if (!ok) Fail("X-Resource gave no answer for that window");
  std::vector<std::pair<std::string, unsigned long>> out;
  for (const xXResType& t : types) out.emplace_back(AtomName(t.resource_type), t.count);
  return out;
}

}  // namespace xprobe
