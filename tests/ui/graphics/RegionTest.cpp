// Region-data blocks from outside: every coordinate is bounded so that widths,
// heights and sums of coordinates fit an int; a block past the bound is refused.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "ui/Region.h"

namespace {

constexpr int32_t kBound = 1 << 27;

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> Block(const std::vector<TRect>& rects) {
  std::vector<uint8_t> b;
  Put32(b, kRgnDataHeaderSize);
  Put32(b, RDH_RECTANGLES);
  Put32(b, uint32_t(rects.size()));
  Put32(b, uint32_t(16 * rects.size()));
  for (int i = 0; i < 4; ++i) Put32(b, 0);  // the bound, which the reader works out itself
  for (const TRect& r : rects)
    for (const int32_t v : {r.Left, r.Top, r.Right, r.Bottom}) Put32(b, uint32_t(v));
  return b;
}

TEST(Region, CoordinatesPastTheBoundAreRefused) {
  struct Case {
    const char* What;
    TRect Rect;
    bool Accepted;
  };
  const Case cases[] = {
      {"ordinary", {10, 20, 30, 40}, true},
      {"the bound either way", {-kBound, -kBound, kBound, kBound}, true},
      {"left INT32_MIN", {INT32_MIN, 0, 10, 10}, false},
      {"top INT32_MIN", {0, INT32_MIN, 10, 10}, false},
      {"empty at INT32_MIN", {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, false},
      {"width past INT32_MAX", {INT32_MIN + 1, 0, INT32_MAX, 1}, false},
      {"left one past", {-kBound - 1, 0, 0, 1}, false},
      {"right one past", {0, 0, kBound + 1, 1}, false},
      {"bottom one past", {0, 0, 1, kBound + 1}, false},
  };
  for (const Case& c : cases) {
    // The hostile rectangle comes second: one bad rectangle spoils the block.
    const std::vector<uint8_t> block = Block({{0, 0, 1, 1}, c.Rect});
    const HRGN h = ExtCreateRegion(nullptr, uint32_t(block.size()), block.data());
    EXPECT_EQ(h != 0, c.Accepted) << c.What;
    if (!h) continue;
    EXPECT_EQ(RegionRects(h).size(), 2u) << c.What;
    DeleteObject(h);
  }
}

TEST(Region, RectanglesPastTheBoundAreLeftOutOfABuiltRegion) {
  const std::vector<TRect> rects = {{0, 0, 5, 5}, {INT32_MIN, 0, 1, 1}, {0, 0, kBound + 1, 1}, {5, 5, 6, 6}};
  const HRGN h = CreateRegionFromRects(rects);
  const std::span<const TRect> kept = RegionRects(h);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], rects[0]);
  EXPECT_EQ(kept[1], rects[3]);
  DeleteObject(h);
}

}  // namespace
