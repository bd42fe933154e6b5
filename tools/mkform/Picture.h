// Pictures a skin is made from: BMP files (every kind the class library reads)
// and PNG files, and which of their pixels are opaque; and PNG files of our own
// pictures, for the desktop's icon theme.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SkinPicture {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;  // 0xAARRGGBB, rows top-down
  bool HasAlpha = false;         // a PNG with an alpha channel or a transparent colour
};

// Exception naming the file and the fault for anything that is not such a picture.
SkinPicture LoadSkinPicture(const std::string& path);

// Opaque pixels, row by row: alpha of 128 or more where the picture has alpha;
// otherwise every colour but the bottom-left pixel's (as the buttons' glyphs do).
std::vector<bool> OpaquePixels(const SkinPicture& picture);

// An 8-bit RGBA PNG of `width` x `height` pixels, 0xAARRGGBB (not premultiplied), rows top-down.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint32_t>& argb);
