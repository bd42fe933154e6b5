// The X11 back end, as the Linux program's start-up chooses it (os/linux/).
#pragma once

#include <memory>

#include "os/Os.h"

namespace os::x11 {

// Opens the display named by $DISPLAY; throws std::runtime_error with a one-line
// reason when it can't.
void OpenDisplay();
// The platform; it opens the display on first need when OpenDisplay was not called.
std::unique_ptr<os::Platform> CreatePlatform();

}  // namespace os::x11
