// Where a layer surface and a menu's catcher go among the Wayland outputs, and the
// surface sizes a compositor may ask for.
#include <gtest/gtest.h>

#include <vector>

#include "os/wayland/OutputLayout.h"

namespace {

using os::wayland::OutputFor;

// Two 1024 x 768 outputs side by side, the one on the right announced first (as a
// compositor may), and a third below the left one.
const std::vector<os::Rect> kOutputs{{1024, 0, 2048, 768}, {0, 0, 1024, 768}, {0, 768, 1024, 1536}};

// A 402 by 304 rect with its top-left at (x, y).
os::Rect Form(int x, int y) {
  return {x, y, x + 402, y + 304};
}

// Want is an index into kOutputs, which puts the right output at 0, the left at 1 and the one
// below at 2. Form(900, 100) spans 900 to 1302: 124 columns lie on the left and 278 on the right,
// so 0. Form(823, 100) puts 201 on each, and the tie goes to the lower index.
TEST(OutputLayout, TheSurfaceGoesOnTheOutputHoldingMostOfIt) {
  const struct {
    const char* What;
    os::Rect Form;
    int Want;
  } cases[] = {
      {"inside the left output", Form(323, 282), 1},
      {"inside the right one", Form(1100, 100), 0},
      {"more of it on the right one", Form(900, 100), 0},
      {"more of it on the left one", Form(700, 100), 1},
      {"as much on each: the first announced", Form(823, 100), 0},
      {"more of it on the one below", Form(100, 700), 2},
      {"across three, most on the right one", Form(1000, 600), 0},
      {"across three, most on the one below", Form(900, 700), 2},
      {"on none: the first announced", Form(-1000, -1000), 0},
      {"right of all of them: the first announced", Form(5000, 0), 0},
  };
  // Across three outputs the area decides: Form(900, 700) has 124 by 68 on the left, 278 by 68 on
  // the right and 124 by 236 below, so 2.
  for (const auto& c : cases) EXPECT_EQ(OutputFor(kOutputs, c.Form), c.Want) << c.What;
  // With no outputs there is no index to give, so -1.
  EXPECT_EQ(OutputFor({}, Form(0, 0)), -1) << "without outputs";
}

// The catcher's output: the one holding the point.
TEST(OutputLayout, APointGoesToTheOutputHoldingIt) {
  // A 1 by 1 rect stands for the point; the rects are half-open, so an output's right and bottom
  // edges belong to its neighbour or to none.
  const auto at = [](int x, int y) { return OutputFor(kOutputs, os::Rect{x, y, x + 1, y + 1}); };
  EXPECT_EQ(at(1023, 10), 1);
  EXPECT_EQ(at(1024, 10), 0) << "an output's left edge is its own";
  EXPECT_EQ(at(2047, 767), 0);
  EXPECT_EQ(at(10, 768), 2);
  EXPECT_EQ(at(2048, 10), 0) << "on none: the first announced";
  EXPECT_EQ(at(1500, 1000), 0) << "the gap below the right output is on none";
}

// Margins are the surface's top-left minus the output's, and they may go negative: 1000 - 1024 =
// -24.
TEST(OutputLayout, MarginsCountFromTheOutputsTopLeft) {
  EXPECT_EQ(os::wayland::Margins({323, 282}, {0, 0}), (os::Point{323, 282}));
  EXPECT_EQ(os::wayland::Margins({1100, 300}, {1024, 0}), (os::Point{76, 300}));
  EXPECT_EQ(os::wayland::Margins({1000, 300}, {1024, 0}), (os::Point{-24, 300})) << "partly left of it";
  EXPECT_EQ(os::wayland::Margins({50, 800}, {0, 768}), (os::Point{50, 32}));
}

// The least move keeps each edge inside. Past the right edge, x becomes 2048 - 402 = 1646; past
// the bottom, y becomes 768 - 304 = 464. A rect wider or taller than the output has its top-left
// put on the output's.
TEST(OutputLayout, MovedInsideAnOutputAsLittleAsItCanBe) {
  const os::Rect right{1024, 0, 2048, 768};
  const struct {
    const char* What;
    os::Rect Form;
    os::Point Want;
  } cases[] = {
      {"inside already", Form(1100, 100), {1100, 100}},
      {"left of it", Form(323, 282), {1024, 282}},
      {"past its right edge", Form(1900, 100), {1646, 100}},
      {"past its bottom-right corner", Form(2000, 700), {1646, 464}},
      {"above and left", Form(-50, -50), {1024, 0}},
      {"larger than the output: its top-left edges inside", {0, 0, 3000, 1000}, {1024, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(os::wayland::MovedInside(c.Form, right), c.Want) << c.What;
}

// Zero on either side fails. 16384 by 16383 fits, but 16384 by 16384 and any side of 16385 do not.
// 0x80000000 squared wraps to zero in 32 bits.
TEST(OutputLayout, ASurfaceSizeMustBeOneItsBuffersCanHave) {
  const struct {
    uint32_t W, H;
    bool Fits;
  } cases[] = {
      {1, 1, true},      {1024, 768, true}, {7680, 4320, true},     {16384, 16383, true},
      {0, 0, false},     {0, 768, false},   {1024, 0, false},       {16384, 16384, false},
      {16385, 1, false}, {1, 16385, false}, {0xFFFFFFFF, 1, false}, {0x80000000, 0x80000000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(os::wayland::BufferSizeFits(c.W, c.H), c.Fits) << c.W << " x " << c.H;
}

}  // namespace
