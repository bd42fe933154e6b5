// Xlib and the Shape extension (libXext), loaded with dlopen when the X11 back end
// starts, so that a start on Wayland maps neither (nor libxcb and the rest that
// come with them). Xlib.cpp defines the Xlib functions the back end calls, each
// forwarding to the loaded library.
#pragma once

#include <string>

namespace os::x11 {

// Loads libX11.so.6 and libXext.so.6 once; false, with a one-line reason in `why`,
// when one of them or one of the functions we forward to is missing.
bool LoadXlib(std::string& why);

}  // namespace os::x11
