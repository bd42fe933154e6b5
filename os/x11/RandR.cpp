/*
 * Speaks RandR directly through Xlib's internal request calls. Query asks for the extension,
 * offers version 1.5 and hooks a converter onto RandR's two event codes. SelectNotifies asks the
 * root for screen, CRTC and output changes. Monitors sends GetMonitors for the active monitors,
 * reads the reply body and hands it to ParseMonitors. Query must come first: the other calls do
 * nothing with the empty Extension it returns on failure. Each request is built while the display
 * is locked and is followed by SyncHandle.
 */
#include "os/x11/RandR.h"

#include <X11/Xlibint.h>

#include <cstring>

namespace os::x11::randr {
namespace {

// Request numbers and sizes of the RandR protocol.
constexpr uint8_t kQueryVersion = 0, kSelectInput = 4, kGetMonitors = 42;
constexpr uint16_t kNotifyMasks = 1 | 2 | 4;  // screen change, CRTC change, output change
constexpr size_t kMonitorInfo = 24;           // without its outputs
// A GetMonitors reply longer than this many 4-byte words is drained and dropped, so the body
// buffer stays at most 256 KiB.
constexpr uint32_t kMostReplyWords = 1u << 16;  // 256 KiB: thousands of monitors

template <typename T>
T At(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// A request of `bytes` (a multiple of 4) in Xlib's buffer, its header filled in.
// The display must be locked.
uint8_t* Request(::Display* dpy, const Extension& x, uint8_t minor, size_t bytes) {
  auto* r = static_cast<uint8_t*>(_XGetRequest(dpy, static_cast<CARD8>(x.Opcode), bytes));
  // Clears everything after the 4-byte header, so that padding and unset fields go out as zero.
  std::memset(r + 4, 0, bytes - 4);
  r[1] = minor;
  return r;
}

// RandR's events carry nothing we read: the monitors are read again after them.
Bool ToEvent(::Display* dpy, XEvent* e, xEvent* wire) {
  // The low 7 bits are the event code; the top bit marks an event sent with SendEvent.
  e->xany.type = wire->u.u.type & 0x7f;
  e->xany.serial = _XSetLastRequestRead(dpy, reinterpret_cast<xGenericReply*>(wire));
  e->xany.send_event = (wire->u.u.type & 0x80) != 0;
  e->xany.display = dpy;
  e->xany.window = DefaultRootWindow(dpy);
  return True;
}

}  // namespace

Extension Query(::Display* dpy) {
  Extension x;
  int opcode = 0, events = 0, errors = 0;
  if (!XQueryExtension(dpy, "RANDR", &opcode, &events, &errors)) return x;
  x.Opcode = opcode;
  xGenericReply rep{};
  LockDisplay(dpy);
  uint8_t* r = Request(dpy, x, kQueryVersion, 12);
  // The client offers 1.5; the reply's data00 and data01 carry the version the server supports.
  Put<uint32_t>(r + 4, 1);
  Put<uint32_t>(r + 8, 5);
  const bool replied = _XReply(dpy, reinterpret_cast<xReply*>(&rep), 0, True);
  UnlockDisplay(dpy);
  SyncHandle();
  if (!replied) return Extension{};
  x.EventBase = events;
  x.Major = static_cast<int>(rep.data00);
  x.Minor = static_cast<int>(rep.data01);
  XESetWireToEvent(dpy, events, ToEvent);
  XESetWireToEvent(dpy, events + 1, ToEvent);
  return x;
}

void SelectNotifies(::Display* dpy, const Extension& x, ::Window root) {
  if (x.EventBase < 0) return;
  LockDisplay(dpy);
  uint8_t* r = Request(dpy, x, kSelectInput, 12);
  Put<uint32_t>(r + 4, static_cast<uint32_t>(root));
  Put<uint16_t>(r + 8, kNotifyMasks);
  UnlockDisplay(dpy);
  SyncHandle();
}

std::vector<Monitor> Monitors(::Display* dpy, const Extension& x, ::Window root) {
  if (!x.HasMonitors()) return {};
  xGenericReply rep{};
  std::vector<uint8_t> body;
  LockDisplay(dpy);
  uint8_t* r = Request(dpy, x, kGetMonitors, 12);
  Put<uint32_t>(r + 4, static_cast<uint32_t>(root));
  r[8] = 1;  // the active ones
  bool replied = _XReply(dpy, reinterpret_cast<xReply*>(&rep), 0, False);
  // rep.length counts the 4-byte words after the 32-byte reply, which _XReply leaves unread
  // because discard is False.
  if (replied && rep.length > kMostReplyWords) {
    _XEatDataWords(dpy, rep.length);
    replied = false;
  } else if (replied) {
    body.resize(size_t(rep.length) * 4);
    _XRead(dpy, reinterpret_cast<char*>(body.data()), static_cast<long>(body.size()));
  }
  UnlockDisplay(dpy);
  SyncHandle();
  if (!replied) return {};
  return ParseMonitors(body, static_cast<uint32_t>(rep.data01));  // data00: the time stamp
}

std::vector<Monitor> ParseMonitors(std::span<const uint8_t> body, uint32_t count) {
  std::vector<Monitor> out;
  size_t at = 0;
  // Each entry is 24 bytes followed by 4 bytes per output, and `at` never passes the body's end.
  for (uint32_t i = 0; i < count && body.size() - at >= kMonitorInfo; ++i) {
    const uint8_t* p = body.data() + at;
    const size_t outputs = At<uint16_t>(p + 6);
    // Dividing avoids overflow: with 30 bytes left, (30 - 24) / 4 = 1, so an entry naming 2
    // outputs ends the parse.
    if ((body.size() - at - kMonitorInfo) / 4 < outputs) break;
    out.push_back({At<uint32_t>(p), p[4] != 0, At<int16_t>(p + 8), At<int16_t>(p + 10), At<uint16_t>(p + 12),
                   At<uint16_t>(p + 14)});
    at += kMonitorInfo + outputs * 4;
  }
  return out;
}

}  // namespace os::x11::randr
