// The notification-area pictures: the icon stored with the tray component and
// the five frames it steps through.
#pragma once

#include <cstdint>
#include <vector>

// A 16 x 16 picture in the sixteen standard colours, 0xAARRGGBB (alpha 0 or 255).
std::vector<uint32_t> TrayIconPixels();
// Frame `index` (0..4) of the animation, 16 x 16, 0xAARRGGBB (alpha 0 or 255): the
// ornament's golden rose turning a fifth of a quarter turn each frame, so five
// frames make one seamless loop.
std::vector<uint32_t> TrayFramePixels(int index);
