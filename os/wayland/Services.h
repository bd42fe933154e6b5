// Services of the Wayland back end that live in files of their own.
#pragma once

#include <optional>
#include <span>

#include "os/Os.h"
#include "os/wayland/Display.h"

namespace os::wayland {

// The popup menu of `owner` (null: of the window last pressed on) at screen point
// `at` (absent: where the pointer was last seen); the chosen item's Id, or 0.
uint32_t RunPopupMenu(Display& d, std::span<const os::MenuItem> items, os::Window* owner,
                      std::optional<os::Point> at);

}  // namespace os::wayland
