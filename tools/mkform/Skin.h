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
// A 32 x 32, 16-colour icon file (ICO) of the ornament.
std::vector<uint8_t> AppIconFile();
