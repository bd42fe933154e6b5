// RandR through requests of our own on Xlib's connection, not libXrandr: the
// monitors need three small requests (the version, the notifies, RandR 1.5's
// monitors), and a start then maps neither libXrandr nor the libXrender it brings.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <span>
#include <vector>

namespace os::x11::randr {

struct Extension {
  int Opcode = 0;
  int EventBase = -1;  // -1: the server has no RandR
  int Major = 0, Minor = 0;
  bool HasMonitors() const { return EventBase >= 0 && (Major > 1 || (Major == 1 && Minor >= 5)); }
};

// The extension and the version the server speaks (we ask for 1.5).
Extension Query(::Display* dpy);

// Asks for the screen's, the CRTCs' and the outputs' notifies on `root`; Xlib then
// hands them on as events of type EventBase (the screen) and EventBase + 1 (the
// others), for `root`.
void SelectNotifies(::Display* dpy, const Extension& x, ::Window root);

struct Monitor {
  Atom Name = None;
  bool Primary = false;
  int X = 0, Y = 0, Width = 0, Height = 0;
};

// The active monitors of `root`'s screen, as the server lists them; empty where the
// request fails.
std::vector<Monitor> Monitors(::Display* dpy, const Extension& x, ::Window root);

// The `count` monitors of a GetMonitors reply's body, each followed by its outputs;
// those that the body does not hold whole are left out.
std::vector<Monitor> ParseMonitors(std::span<const uint8_t> body, uint32_t count);

}  // namespace os::x11::randr
