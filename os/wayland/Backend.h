// The Wayland back end, as the Linux program's start-up chooses it (os/linux/).
#pragma once

#include <memory>

#include "os/Os.h"

namespace os::wayland {

// Connects to the compositor ($WAYLAND_DISPLAY, else wayland-0) once; throws
// std::runtime_error with a one-line reason when none answers or it lacks what a
// window needs.
void Connect();
// Whether the connection's compositor offers the layer shell (Connect first).
bool LayerShellOffered();
// Ends the connection: another back end was chosen.
void Disconnect();
// The platform on the connection (Connect first).
std::unique_ptr<os::Platform> CreatePlatform();

}  // namespace os::wayland
