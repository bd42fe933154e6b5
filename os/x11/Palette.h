// Private to the X11 back end: our pixels on a visual whose pixel values are
// colormap indices (PseudoColor, StaticColor, GrayScale, StaticGray: 8-bit
// screens, old VNC servers). A colour cube, or a gray ramp on a gray visual, is
// allocated in the colormap once, and every pixel takes one of the two nearest
// levels per channel by an 8 x 8 ordered dither, so that an area shows its colour
// on average.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace os::x11 {

class Display;

class Palette {
 public:
  // `levels` per channel for a cube, its cells in the order r + levels * (g +
  // levels * b), or of gray for a ramp; `cells` are the colormap's pixel values.
  Palette(bool gray, int levels, std::vector<unsigned long> cells)
      : gray_(gray), levels_(levels), cells_(std::move(cells)) {}

  bool Gray() const { return gray_; }
  int Levels() const { return levels_; }

  // The level, 0 to levels - 1, that the 0..255 value `v8` takes at x, y.
  static int Dither(uint32_t v8, int levels, int x, int y) {
    static constexpr uint8_t kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21}};
    const uint32_t t = kBayer[y & 7][x & 7];
    // floor(v8 * (levels - 1) / 255 + (t + 0.5) / 64)
    return int((v8 * uint32_t(levels - 1) * 128 + (2 * t + 1) * 255) / (255 * 128));
  }

  unsigned long Pixel(uint32_t argb, int x, int y) const {
    const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    if (gray_) return cells_[size_t(Dither((r * 77 + g * 150 + b * 29) >> 8, levels_, x, y))];
    const int l = levels_;
    return cells_[size_t(Dither(r, l, x, y) + l * (Dither(g, l, x, y) + l * Dither(b, l, x, y)))];
  }

 private:
  bool gray_;
  int levels_;
  std::vector<unsigned long> cells_;
};

// The palette of the screen's default visual where its pixels are indices,
// allocated in the default colormap on first use (the nearest colours it holds
// where others took it); null where the visual has colours of its own
// (TrueColor). Throws std::runtime_error, one line, for a visual that can show
// neither (DirectColor).
const Palette* DefaultPalette(Display& d);

}  // namespace os::x11
