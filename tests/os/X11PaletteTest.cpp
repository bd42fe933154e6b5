// Our pixels on an X screen of colormap indices: the ordered dither between a
// palette's levels keeps every colour on average, so that an 8-bit screen shows
// the form as a 24-bit one does, only grainier.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <set>
#include <vector>

#include "os/x11/Palette.h"

namespace {

using os::x11::Palette;

TEST(X11Palette, DitherKeepsEveryValueOnAverageWithTheTwoNearestLevels) {
  for (int levels : {2, 4, 6, 16, 64}) {
    for (uint32_t v = 0; v <= 255; ++v) {
      const double exact = double(v) * (levels - 1) / 255;
      int sum = 0;
      std::set<int> used;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const int l = Palette::Dither(v, levels, x, y);
          sum += l;
          used.insert(l);
        }
      SCOPED_TRACE(testing::Message() << levels << " levels, value " << v);
      EXPECT_NEAR(sum / 64.0, exact, 1.0 / 64);
      EXPECT_GE(*used.begin(), int(exact)) << "a level below the nearest one";
      EXPECT_LE(*used.rbegin(), int(exact) + 1) << "a level above the nearest one";
      EXPECT_LE(*used.rbegin(), levels - 1);
    }
  }
}

TEST(X11Palette, DitherRepeatsEveryEightPixelsAndTakesNegativeCoordinates) {
  for (int y = -16; y < 16; ++y)
    for (int x = -16; x < 16; ++x)
      EXPECT_EQ(Palette::Dither(100, 6, x, y), Palette::Dither(100, 6, x & 7, y & 7)) << x << "," << y;
}

TEST(X11Palette, PixelsAreTheCellsOfTheCubeOrTheRamp) {
  // Cell values far from their index, so that a wrong order shows.
  std::vector<unsigned long> cube(27);
  std::iota(cube.begin(), cube.end(), 100ul);
  const Palette colour(false, 3, cube);
  // r + 3 * (g + 3 * b); pure colours need no dither.
  EXPECT_EQ(colour.Pixel(0xFF000000u, 5, 7), 100ul);
  EXPECT_EQ(colour.Pixel(0xFFFFFFFFu, 3, 1), 126ul);
  EXPECT_EQ(colour.Pixel(0xFFFF0000u, 0, 0), 102ul);
  EXPECT_EQ(colour.Pixel(0x0000FF00u, 0, 0), 106ul);  // alpha plays no part
  EXPECT_EQ(colour.Pixel(0xFF0000FFu, 0, 0), 118ul);

  std::vector<unsigned long> ramp(4);
  std::iota(ramp.begin(), ramp.end(), 200ul);
  const Palette gray(true, 4, ramp);
  EXPECT_EQ(gray.Pixel(0xFF000000u, 1, 1), 200ul);
  EXPECT_EQ(gray.Pixel(0xFFFFFFFFu, 1, 1), 203ul);
  // Pure green is about 59 % bright: it falls between the ramp's 2nd and 3rd grays.
  std::set<unsigned long> greens;
  for (int x = 0; x < 8; ++x) greens.insert(gray.Pixel(0xFF00FF00u, x, 0));
  EXPECT_EQ(greens, (std::set<unsigned long>{201ul, 202ul}));
}

}  // namespace
