// The top-level window of the X11 back end (Window.cpp), created by the platform.
#pragma once

#include <memory>

#include "os/Os.h"

namespace os::x11 {

// Throws std::runtime_error when the display can't be opened.
std::unique_ptr<os::Window> CreateTopLevel(os::WindowListener& listener, os::Rect bounds);

}  // namespace os::x11
