// The drawings the form resource carries: the skin picture, its outline as a
// region, and the application icon.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/Graphics.h"

// The places of the six buttons on the skin (left, top of a 17 x 17 square).
struct ButtonPlace {
  int Left, Top;
};
extern const ButtonPlace kButtonPlaces[6];

// A 400 x 300 drawing on white, 24 bits per pixel.
std::unique_ptr<TBitmap> DrawSkin();
// The drawing's pixels as rectangles in horizontal bands, top to bottom, left to
// right; white and near-white pixels are left out.
std::vector<TRect> SkinRegion(const TBitmap& skin);
// The pixels marked inside (width x height, row by row) as YX-banded rectangles:
// in each row one rectangle per run of inside pixels, and rows with the same
// runs merged into one band, so no banded region has fewer.
std::vector<TRect> BandedRegion(int width, int height, const std::vector<bool>& inside);
// The application icon: 32 x 32 in the sixteen standard colours, 0xAARRGGBB
// (alpha 0 or 255), and the same as an icon file (ICO).
std::vector<uint32_t> AppIconPixels();
std::vector<uint8_t> AppIconFile();
// The icon at a larger size: the ornament itself without its buttons, smooth,
// with alpha, `size` x `size`, 0xAARRGGBB (not premultiplied).
std::vector<uint32_t> DrawAppIcon(int size);
