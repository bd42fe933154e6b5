// The form's pixels on a window with alpha: opaque inside the window's region,
// transparent outside it, for any band of rows the form presents.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/RegionAlpha.h"

namespace {

constexpr uint32_t kSentinel = 0xDEADBEEFu;

// A distinct colour per pixel, with stray alpha bits that must not survive.
uint32_t SourcePixel(int x, int y) {
  return uint32_t(x * 7 + 1) << 16 | uint32_t(y * 13 + 2) << 8 | 0x5Au | (x % 2 ? 0x40000000u : 0);
}

// Presents `area` (client coordinates) from a source of its own stride, into a
// destination with padding columns, and reads the result as a map: 'o' opaque with
// the source's colour, '.' all zero, '?' anything else. A '!' in the padding
// means a pixel past the row was written; a last line says so when rows around
// the destination's were.
std::vector<std::string> Present(os::Rect area, std::vector<os::Rect> region, bool shaped) {
  const int w = area.Width(), h = area.Height(), srcStride = w + 3, dstStride = w + 2;
  constexpr int kGuardRows = 128;
  std::vector<uint32_t> src(size_t(srcStride) * size_t(h), 0xFFFFFFFFu);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[size_t(y * srcStride + x)] = SourcePixel(area.Left + x, area.Top + y);
  std::vector<uint32_t> guarded(size_t(dstStride) * size_t(h + 2 * kGuardRows), kSentinel);
  uint32_t* dst = guarded.data() + size_t(dstStride) * kGuardRows;
  os::ApplyRegionAlpha(src.data(), srcStride, dst, dstStride, area, region, shaped);
  std::vector<std::string> map;
  for (int y = 0; y < h; ++y) {
    std::string row;
    for (int x = 0; x < dstStride; ++x) {
      const uint32_t p = dst[size_t(y * dstStride + x)];
      if (x >= w)
        row += p == kSentinel ? "" : "!";
      else if (p == (SourcePixel(area.Left + x, area.Top + y) | 0xFF000000u))
        row += 'o';
      else
        row += p == 0 ? '.' : '?';
    }
    map.push_back(row);
  }
  const auto outside = [&](uint32_t p) { return p != kSentinel; };
  if (std::any_of(guarded.begin(), guarded.begin() + dstStride * kGuardRows, outside) ||
      std::any_of(guarded.end() - dstStride * kGuardRows, guarded.end(), outside))
    map.push_back("written outside the destination");
  return map;
}

using Map = std::vector<std::string>;

TEST(RegionAlpha, OpaqueInsideTheRegionAndTransparentOutside) {
  const struct {
    const char* What;
    os::Rect Area;
    std::vector<os::Rect> Region;
    bool Shaped;
    Map Want;
  } cases[] = {
      {"unshaped: every pixel opaque", {10, 20, 16, 22}, {}, false, {"oooooo", "oooooo"}},
      {"unshaped ignores a stale region", {10, 20, 13, 21}, {{0, 0, 1, 1}}, false, {"ooo"}},
      {"an empty region: nothing shows", {10, 20, 14, 22}, {}, true, {"....", "...."}},
      {"a band of rows inside a larger window",
       {10, 20, 16, 24},
       {{12, 0, 14, 21}, {11, 21, 15, 23}, {10, 23, 16, 100}},
       true,
       {"..oo..", ".oooo.", ".oooo.", "oooooo"}},
      {"rects past every edge of the band are clipped to it",
       {10, 20, 14, 23},
       {{-50, -50, 11, 21}, {13, 22, 500, 500}},
       true,
       {"o...", "....", "...o"}},
      // The class library's regions are banded, but a region from elsewhere
      // may overlap itself or come unsorted.
      {"overlapping rects in any order",
       {0, 0, 5, 3},
       {{2, 1, 5, 3}, {0, 0, 3, 2}, {1, 1, 4, 2}},
       true,
       {"ooo..", "ooooo", "..ooo"}},
      {"empty and inverted rects cover nothing",
       {0, 0, 4, 2},
       {{1, 0, 1, 2}, {3, 1, 2, 2}, {0, 2, 4, 1}},
       true,
       {"....", "...."}},
      {"a region wholly outside the band",
       {0, 32, 3, 34},
       {{0, 0, 402, 32}, {0, 34, 402, 304}},
       true,
       {"...", "..."}},
  };
  for (const auto& c : cases) EXPECT_EQ(Present(c.Area, c.Region, c.Shaped), c.Want) << c.What;
}

TEST(RegionAlpha, AnEmptyAreaWritesNothing) {
  uint32_t src = 0x123456, dst = kSentinel;
  os::ApplyRegionAlpha(&src, 1, &dst, 1, {5, 5, 5, 9}, {}, false);
  os::ApplyRegionAlpha(&src, 1, &dst, 1, {5, 5, 9, 5}, {}, true);
  EXPECT_EQ(dst, kSentinel);
}

}  // namespace
