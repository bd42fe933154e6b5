// Xlib and the Shape extension (libXext), loaded with dlopen when the X11 back end
// starts, so that a start on Wayland maps neither (nor libxcb and the rest that
// come with them); Xinerama (libXinerama) only when the monitors are first asked
// for on a server without RandR 1.5 (RandR itself needs no library: RandR.h). Xlib.cpp defines the Xlib functions the back end
// calls, each forwarding to the loaded library.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace os::x11 {

// Loads libX11.so.6 and libXext.so.6 once; false, with a one-line reason in `why`,
// when one of them or one of the functions we forward to is missing.
bool LoadXlib(std::string& why);

// XSetIOErrorExitHandler, where libX11 has it (1.8 and later): false where it has
// not, and Xlib then ends the process once its I/O error handler returns.
bool SetIOErrorExitHandler(::Display* dpy, XIOErrorExitHandler handler, void* data);

// Loads libXinerama.so.1 once; false where it or one of the functions we forward to
// is missing. Its functions must not be called then.
bool LoadXinerama();

}  // namespace os::x11
