// Enlarging pixels and window regions for screens of more than one device pixel
// per coordinate unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "ui/Resample.h"

namespace {

struct Picture {
  int Width, Height;
  std::vector<uint32_t> Pixels;
  os::PixelView View() const { return os::PixelView{Pixels.data(), Width, Height, Width}; }
  uint32_t At(int x, int y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
};

// Noise with hard edges: blocks of random colours, some single pixels.
Picture Noise(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Picture p{w, h, std::vector<uint32_t>(size_t(w) * size_t(h))};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p.Pixels[size_t(y) * size_t(w) + size_t(x)] = (x / 3 + y / 2) % 3 == 0   ? uint32_t(rng()) & 0xFFFFFF
                                                    : (x / 3 + y / 2) % 3 == 1 ? 0xFFFFFF
                                                                               : 0x000080;
  return p;
}

std::vector<uint32_t> Enlarge(const Picture& p, const TResampleAxis& x, const TResampleAxis& y,
                              os::Rect area) {
  std::vector<uint32_t> out(size_t(area.Width()) * size_t(area.Height()));
  EnlargePixels(p.View(), os::Point{0, 0}, x, y, area, out.data(), area.Width());
  return out;
}

}  // namespace

TEST(Resample, AtScaleOneOnWholePixelsIsACopy) {
  const Picture p = Noise(23, 17, 1);
  const TResampleAxis x{1, 3, p.Width}, y{1, -2, p.Height};
  const os::Rect area{3, 0, 3 + p.Width, p.Height - 2};
  const std::vector<uint32_t> out = Enlarge(p, x, y, area);
  for (int j = 0; j < area.Height(); ++j)
    for (int i = 0; i < area.Width(); ++i)
      ASSERT_EQ(out[size_t(j) * size_t(area.Width()) + size_t(i)], p.At(i, j + 2));
}

// The clamp that keeps Catmull-Rom's lobes from ringing: every channel of a device
// pixel lies between the darkest and the lightest of the 2 x 2 source pixels around
// its sample.
TEST(Resample, NoDevicePixelLeavesTheRangeOfItsFourNearestSources) {
  const Picture p = Noise(31, 19, 2);
  for (const double scale : {2.0, 1.5, 1.25, 3.0}) {
    const TResampleAxis x{scale, 0, p.Width}, y{scale, 0, p.Height};
    const os::Rect area{0, 0, os::ToDevice(p.Width, scale), os::ToDevice(p.Height, scale)};
    const std::vector<uint32_t> out = Enlarge(p, x, y, area);
    for (int j = 0; j < area.Height(); ++j)
      for (int i = 0; i < area.Width(); ++i) {
        const double u = (i + 0.5) / scale - 0.5, v = (j + 0.5) / scale - 0.5;
        const int fx = int(std::floor(u)), fy = int(std::floor(v));
        const int xs[2] = {std::clamp(fx, 0, p.Width - 1), std::clamp(fx + 1, 0, p.Width - 1)};
        const int ys[2] = {std::clamp(fy, 0, p.Height - 1), std::clamp(fy + 1, 0, p.Height - 1)};
        const uint32_t d = out[size_t(j) * size_t(area.Width()) + size_t(i)];
        for (int shift = 0; shift < 24; shift += 8) {
          int lo = 255, hi = 0;
          for (const int sx : xs)
            for (const int sy : ys) {
              lo = std::min<int>(lo, p.At(sx, sy) >> shift & 0xFF);
              hi = std::max<int>(hi, p.At(sx, sy) >> shift & 0xFF);
            }
          const int c = d >> shift & 0xFF;
          ASSERT_TRUE(c >= lo && c <= hi)
              << "scale " << scale << " at " << i << "," << j << ": " << c << " not in " << lo << ".." << hi;
        }
      }
  }
}

// A band of device rows made from only the source rows Sources names gives the
// pixels of the whole enlargement: what band painting relies on.
TEST(Resample, ABandFromItsOwnSourceRowsGivesThePixelsOfTheWhole) {
  const Picture p = Noise(40, 30, 3);
  for (const double scale : {2.0, 1.5, 1.25}) {
    for (const double offset : {0.0, 3.0 * scale - 7, 1.5}) {
      const TResampleAxis x{scale, offset, p.Width}, y{scale, offset, p.Height};
      const os::Rect all{-3, -2, os::ToDevice(p.Width, scale) + 4, os::ToDevice(p.Height, scale) + 1};
      const std::vector<uint32_t> whole = Enlarge(p, x, y, all);
      for (const int rows : {1, 5, 32}) {
        for (int top = all.Top; top < all.Bottom; top += rows) {
          const os::Rect band{all.Left + 2, top, all.Right - 1, std::min(top + rows, all.Bottom)};
          const auto [l, r] = x.Sources(band.Left, band.Right);
          const auto [t, b] = y.Sources(band.Top, band.Bottom);
          std::vector<uint32_t> block(size_t(r - l) * size_t(b - t));
          for (int j = t; j < b; ++j)
            std::copy_n(p.Pixels.data() + size_t(j) * size_t(p.Width) + size_t(l), r - l,
                        block.data() + size_t(j - t) * size_t(r - l));
          std::vector<uint32_t> out(size_t(band.Width()) * size_t(band.Height()));
          EnlargePixels(os::PixelView{block.data(), r - l, b - t, r - l}, os::Point{l, t}, x, y, band,
                        out.data(), band.Width());
          for (int j = 0; j < band.Height(); ++j)
            for (int i = 0; i < band.Width(); ++i)
              ASSERT_EQ(out[size_t(j) * size_t(band.Width()) + size_t(i)],
                        whole[size_t(band.Top - all.Top + j) * size_t(all.Width()) +
                              size_t(band.Left - all.Left + i)])
                  << "scale " << scale << ", offset " << offset << ", " << rows << " rows, at "
                  << band.Left + i << "," << band.Top + j;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Regions

namespace {

bool Inside(const std::vector<os::Rect>& rects, int x, int y) {
  return std::any_of(rects.begin(), rects.end(), [&](const os::Rect& r) {
    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
  });
}

// Bands top-down that do not overlap, each band's rects sharing top and bottom, left
// to right, apart.
void ExpectYXBanded(const std::vector<os::Rect>& rects) {
  for (size_t i = 1; i < rects.size(); ++i) {
    const os::Rect &a = rects[i - 1], &b = rects[i];
    ASSERT_FALSE(b.Empty());
    if (a.Top == b.Top) {
      ASSERT_EQ(a.Bottom, b.Bottom) << i;
      ASSERT_LT(a.Right, b.Left) << i;
    } else {
      ASSERT_GE(b.Top, a.Bottom) << i;
    }
  }
}

}  // namespace

TEST(EnlargeRegion, AtScaleOneIsTheRegionItself) {
  const std::vector<os::Rect> rects = {{2, 0, 6, 1}, {0, 1, 8, 3}, {9, 1, 12, 3}, {2, 3, 6, 4}};
  EXPECT_EQ(EnlargeRegion(rects, 1), rects);
}

TEST(EnlargeRegion, ARectangleBecomesTheRectangleOfItsEdgesToDevice) {
  struct Case {
    double Scale;
    os::Rect Units;
  };
  const Case cases[] = {
      {2, {0, 0, 402, 304}},    {2, {3, 5, 4, 6}},    {2, {7, 1, 9, 12}},   {3, {1, 1, 2, 3}},
      {1.5, {0, 0, 402, 304}},  {1.5, {1, 1, 3, 3}},  {1.5, {1, 2, 4, 7}},  {1.5, {3, 0, 5, 9}},
      {1.25, {0, 0, 402, 304}}, {1.25, {1, 3, 3, 5}}, {1.25, {2, 2, 9, 4}}, {1.75, {1, 1, 4, 6}},
  };
  for (const Case& c : cases) {
    const os::Rect r = c.Units;
    const std::vector<os::Rect> expected = {{os::ToDevice(r.Left, c.Scale), os::ToDevice(r.Top, c.Scale),
                                             os::ToDevice(r.Right, c.Scale),
                                             os::ToDevice(r.Bottom, c.Scale)}};
    EXPECT_EQ(EnlargeRegion(std::vector<os::Rect>{r}, c.Scale), expected)
        << "scale " << c.Scale << ", " << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
  }
}

// Rectangles that touch make one shape, and a hole stays a hole of the enlarged size.
TEST(EnlargeRegion, AFrameKeepsItsHoleAndComesOutBanded) {
  // A 10 x 8 frame, 3 units thick, given as its four sides.
  const std::vector<os::Rect> frame = {{0, 0, 10, 3}, {0, 3, 3, 5}, {7, 3, 10, 5}, {0, 5, 10, 8}};
  for (const double scale : {2.0, 1.5}) {
    const std::vector<os::Rect> out = EnlargeRegion(frame, scale);
    ExpectYXBanded(out);
    const auto d = [&](int units) { return os::ToDevice(units, scale); };
    for (int y = -2; y < d(8) + 2; ++y)
      for (int x = -2; x < d(10) + 2; ++x) {
        const bool outer = x >= 0 && x < d(10) && y >= 0 && y < d(8);
        const bool hole = x >= d(3) && x < d(7) && y >= d(3) && y < d(5);
        ASSERT_EQ(Inside(out, x, y), outer && !hole) << "scale " << scale << " at " << x << "," << y;
      }
  }
}

// The outline of a diagonal at 2x steps one device pixel per device row, where
// doubling the rows would step two every other row, whichever way it runs. (The
// coverage enlarged by any symmetric filter and cut at half keeps the pairs: such
// a filter's field is point-symmetric about each step's midpoint, and the two
// device rows of a source row lie symmetric about it.)
TEST(EnlargeRegion, ADiagonalStaircaseStepsOneDevicePixelAt2x) {
  constexpr int kRows = 16;
  for (const bool flipX : {false, true})
    for (const bool flipY : {false, true}) {
      std::vector<os::Rect> stairs;
      for (int y = 0; y < kRows; ++y) {
        const int row = flipY ? kRows - 1 - y : y;
        stairs.push_back(flipX ? os::Rect{kRows - 1 - y, row, kRows, row + 1}
                               : os::Rect{0, row, y + 1, row + 1});
      }
      std::sort(stairs.begin(), stairs.end(),
                [](const os::Rect& a, const os::Rect& b) { return a.Top < b.Top; });
      const std::vector<os::Rect> out = EnlargeRegion(stairs, 2);
      ExpectYXBanded(out);
      // The run's moving end, per device row, read the same way as the staircase is built.
      std::vector<int> end(2 * kRows);
      for (const os::Rect& r : out)
        for (int y = r.Top; y < r.Bottom; ++y) {
          const int row = flipY ? 2 * kRows - 1 - y : y;
          end[size_t(row)] = flipX ? 2 * kRows - r.Left : r.Right;
        }
      for (int y = 2; y < 2 * kRows - 2; ++y)
        EXPECT_EQ(end[size_t(y) + 1] - end[size_t(y)], 1)
            << "flipped " << flipX << flipY << ", device row " << y;
      // It keeps to the staircase: never more than a device pixel off the doubled one.
      for (int y = 0; y < 2 * kRows; ++y)
        EXPECT_LE(std::abs(end[size_t(y)] - 2 * (y / 2 + 1)), 1)
            << "flipped " << flipX << flipY << ", device row " << y;
    }
}

// A line one unit wide keeps its square ends, and a lone pixel stays a square: no
// step there for the outline to cut across.
TEST(EnlargeRegion, LinesAndLonePixelsStaySquare) {
  for (const double scale : {2.0, 3.0, 1.5, 1.25})
    for (const os::Rect r : {os::Rect{1, 1, 2, 3}, os::Rect{2, 1, 7, 2}, os::Rect{3, 3, 4, 4}}) {
      const std::vector<os::Rect> expected = {{os::ToDevice(r.Left, scale), os::ToDevice(r.Top, scale),
                                               os::ToDevice(r.Right, scale), os::ToDevice(r.Bottom, scale)}};
      EXPECT_EQ(EnlargeRegion(std::vector<os::Rect>{r}, scale), expected)
          << "scale " << scale << ", " << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
    }
}

// The work follows the edges, not the area: a region as large as the bound allows.
TEST(EnlargeRegion, AHugeRegionCostsItsEdgesOnly) {
  constexpr int kBound = 1 << 27;
  const std::vector<os::Rect> rects = {{0, 0, kBound, kBound}, {0, kBound - 1, 1, kBound}};
  const std::vector<os::Rect> out = EnlargeRegion(rects, 2);
  EXPECT_EQ(out, (std::vector<os::Rect>{{0, 0, 2 * kBound, 2 * kBound}}));
}

TEST(DeviceRectOutwards, EveryDevicePixelTouchedIsIn) {
  EXPECT_EQ(DeviceRectOutwards({0, 0, 402, 304}, 2), (os::Rect{0, 0, 804, 608}));
  EXPECT_EQ(DeviceRectOutwards({1, 1, 3, 4}, 1.5), (os::Rect{1, 1, 5, 6}));
  EXPECT_EQ(DeviceRectOutwards({0, 0, 402, 304}, 1.5), (os::Rect{0, 0, 603, 456}));
}
