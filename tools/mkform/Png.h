// PNG files of our own pictures, for the desktop's icon theme.
#pragma once

#include <cstdint>
#include <vector>

// An 8-bit RGBA PNG of `width` x `height` pixels, 0xAARRGGBB (not premultiplied), rows top-down.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint32_t>& argb);
