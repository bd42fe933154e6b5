// Text through FreeType, with faces found by fontconfig. Both libraries are
// loaded on first use, so a program that draws no text does not load them.
#pragma once

#include "os/Os.h"

namespace os::freetype {

os::Text& Engine();

}  // namespace os::freetype
