/*
 * Checks EllipseRows, which turns a box size into one span per row with an inner span for the
 * interior left to the brush, and TCanvas::Ellipse, which paints those spans with pen and brush.
 * Spans are pinned for the button disc sizes and compared with a midpoint circle for odd squares.
 * Every box up to 40 by 40 is then checked for symmetry, convexity, transposition and an outline
 * that is exactly the boundary of the fill. Drawing checks cover a clear brush, a clear pen, a
 * wide pen, clipping with swapped corners, and degenerate or huge boxes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/ui/graphics/GraphicsTestSupport.h"
#include "ui/Ellipse.h"
#include "ui/Graphics.h"

namespace {

using gfxtest::Snapshot;

// The row lengths the hemisphere buttons and their masks are built on.
struct SpanCase {
  // Box lies within a 17 x 17 bitmap; Lengths gives each row's painted width, counted from the box
  // top.
  TRect Box;
  std::vector<int> Lengths;
};

// All three boxes are centred in 17 x 17: the full box, one inset by 2 (13 wide) and one inset by
// 4 (9 wide).
const SpanCase kSpans[] = {
    {{0, 0, 17, 17}, {5, 9, 11, 13, 15, 15, 17, 17, 17, 17, 17, 15, 15, 13, 11, 9, 5}},
    {{2, 2, 15, 15}, {5, 7, 9, 11, 13, 13, 13, 13, 13, 11, 9, 7, 5}},
    {{4, 4, 13, 13}, {3, 7, 7, 9, 9, 9, 7, 7, 3}},
};

TEST(Ellipse, RowSpansOfTheButtonDiscs) {
  for (const SpanCase& c : kSpans) {
    const int w = c.Box.Width();
    const std::vector<TEllipseRow> rows = EllipseRows(w, c.Box.Height());
    ASSERT_EQ(rows.size(), c.Lengths.size());
    for (size_t j = 0; j < rows.size(); ++j) {
      EXPECT_EQ(rows[j].Right - rows[j].Left, c.Lengths[j]) << w << " row " << j;
      // Rows are centred in the box: the 17-wide disc's first row of 5 starts at (17 - 5) / 2 = 6.
      EXPECT_EQ(rows[j].Left, (w - c.Lengths[j]) / 2) << w << " row " << j;
    }
  }
}

TEST(Ellipse, CanvasDrawsTheSameSpans) {
  for (const SpanCase& c : kSpans) {
    TBitmap b(17, 17);
    TCanvas* cv = b.Canvas();
    cv->Pen()->SetColor(clRed);
    cv->Brush()->SetColor(clBlue);
    cv->Ellipse(c.Box);
    for (int y = 0; y < 17; ++y) {
      const int j = y - c.Box.Top;
      // Rows above or below the box get length 0, so nothing may be painted there.
      const int len = j >= 0 && j < int(c.Lengths.size()) ? c.Lengths[size_t(j)] : 0;
      const int left = c.Box.Left + (c.Box.Width() - len) / 2;
      // A new bitmap is white, so any other value counts as painted, whether by pen or brush.
      for (int x = 0; x < 17; ++x)
        ASSERT_EQ(b.ScanLine(y)[x] != 0xFFFFFF, x >= left && x < left + len)
            << c.Box.Width() << " at " << x << "," << y;
    }
  }
}

// The eight-way symmetric midpoint circle, written out as the textbook has it.
std::set<std::pair<int, int>> MidpointCircle(int size) {
  // The circle is centred on pixel (r, r): size 17 gives r = 8 and pixels 0..16.
  const int r = (size - 1) / 2;
  std::set<std::pair<int, int>> points;
  // d is the midpoint decision value; while it is negative, the midpoint lies inside and y stays.
  int x = 0, y = r, d = 1 - r;
  while (x <= y) {
    // Each point and its swap are mirrored into all four quadrants, covering eight octants; points
    // repeated on the axes and diagonals collapse in the set.
    for (auto [px, py] : {std::pair{x, y}, {y, x}})
      for (int sx : {-1, 1})
        for (int sy : {-1, 1}) points.insert({r + sx * px, r + sy * py});
    if (d < 0) {
      d += 2 * x + 3;
    } else {
      d += 2 * (x - y) + 5;
      --y;
    }
    ++x;
  }
  return points;
}

TEST(Ellipse, OddSquaresAreTheMidpointCircle) {
  for (int size = 1; size <= 61; size += 2) {
    const std::set<std::pair<int, int>> circle = MidpointCircle(size);
    const std::vector<TEllipseRow> rows = EllipseRows(size, size);
    std::set<std::pair<int, int>> outline;
    for (int y = 0; y < size; ++y) {
      // lo and hi start out of range, so a row with no circle point fails the Left check.
      int lo = size, hi = -1;
      for (const auto& [px, py] : circle) {
        if (py != y) continue;
        lo = std::min(lo, px);
        hi = std::max(hi, px);
      }
      const TEllipseRow& r = rows[size_t(y)];
      ASSERT_EQ(r.Left, lo) << size << " row " << y;
      // Right is exclusive, hence hi + 1.
      ASSERT_EQ(r.Right, hi + 1) << size << " row " << y;
      // Pixels before InnerLeft or from InnerRight on are the pen outline, and together they must
      // be exactly the circle's points.
      for (int x = r.Left; x < r.Right; ++x)
        if (x < r.InnerLeft || x >= r.InnerRight) outline.insert({x, y});
    }
    EXPECT_EQ(outline, circle) << size;
  }
}

bool Inside(const std::vector<TEllipseRow>& rows, int x, int y) {
  // Out-of-range rows count as outside, so callers may probe neighbours at y - 1 and y + 1 without
  // bounds checks.
  return y >= 0 && y < int(rows.size()) && x >= rows[size_t(y)].Left && x < rows[size_t(y)].Right;
}

TEST(Ellipse, EveryBoxGivesASymmetricConvexShapeThatFillsIt) {
  for (int w = 1; w <= 40; ++w)
    for (int h = 1; h <= 40; ++h) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      const std::vector<TEllipseRow> rows = EllipseRows(w, h);
      // Swapping width and height must give the same shape mirrored across the diagonal, which is
      // compared pixel by pixel below.
      const std::vector<TEllipseRow> transposed = EllipseRows(h, w);
      ASSERT_EQ(int(rows.size()), h);
      int widest = 0;
      for (int y = 0; y < h; ++y) {
        const TEllipseRow& r = rows[size_t(y)];
        ASSERT_LT(r.Left, r.Right) << "row " << y << " is empty";
        ASSERT_GE(r.Left, 0);
        ASSERT_LE(r.Right, w);
        // In the 17-wide disc's first row, Left is 6 and Right is 11, and 17 - 11 = 6.
        ASSERT_EQ(r.Left, w - r.Right) << "not mirrored left-right in row " << y;
        ASSERT_EQ(r, rows[size_t(h - 1 - y)]) << "not mirrored top-bottom in row " << y;
        // Rows may only widen down to the middle; the top-bottom mirror check covers the lower
        // half.
        if (2 * y < h - 1) {
          ASSERT_LE(r.Right - r.Left, rows[size_t(y + 1)].Right - rows[size_t(y + 1)].Left)
              << "not convex at row " << y;
        }
        widest = std::max(widest, r.Right - r.Left);
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(Inside(rows, x, y), Inside(transposed, y, x)) << "transpose at " << x << "," << y;
      }
      // The widest row must touch both sides of the box.
      EXPECT_EQ(widest, w);
    }
}

TEST(Ellipse, OutlineIsTheBoundaryOfTheFill) {
  for (int w = 1; w <= 30; ++w)
    for (int h = 1; h <= 30; ++h) {
      const std::vector<TEllipseRow> rows = EllipseRows(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          if (!Inside(rows, x, y)) continue;
          // A filled pixel is boundary when any of its four neighbours lies outside the fill.
          const bool boundary = !Inside(rows, x - 1, y) || !Inside(rows, x + 1, y) ||
                                !Inside(rows, x, y - 1) || !Inside(rows, x, y + 1);
          const TEllipseRow& r = rows[size_t(y)];
          const bool outline = x < r.InnerLeft || x >= r.InnerRight;
          ASSERT_EQ(outline, boundary) << w << "x" << h << " at " << x << "," << y;
        }
    }
}

TEST(Ellipse, OutlineOnlyPaintsExactlyTheOutlineOfTheFilledOne) {
  for (const TRect box :
       {TRect{0, 0, 17, 17}, TRect{1, 3, 15, 12}, TRect{0, 0, 16, 16}, TRect{2, 0, 9, 17}}) {
    TBitmap filled(17, 17), ring(17, 17);
    for (TBitmap* b : {&filled, &ring}) {
      b->Canvas()->Pen()->SetColor(clRed);
      b->Canvas()->Brush()->SetColor(clBlue);
    }
    ring.Canvas()->Brush()->SetStyle(bsClear);
    filled.Canvas()->Ellipse(box);
    ring.Canvas()->Ellipse(box);
    const std::vector<uint32_t> f = Snapshot(filled), r = Snapshot(ring);
    // Brush pixels hold clBlue as pixel 0x0000FF; in the ring they must be white, while every pen
    // pixel is unchanged.
    for (size_t i = 0; i < f.size(); ++i) ASSERT_EQ(r[i], f[i] == 0x0000FF ? 0xFFFFFFu : f[i]) << i;
    // Requires some interior to exist, so the comparison cannot pass on an all-outline shape.
    EXPECT_NE(std::count(f.begin(), f.end(), 0x0000FFu), 0);
  }
}

TEST(Ellipse, NoPenFillsTheWholeShape) {
  TBitmap b(17, 17);
  // With a clear pen the brush covers the outline too, so each row's count of black pixels is the
  // full span length.
  b.Canvas()->Pen()->SetStyle(psClear);
  b.Canvas()->Brush()->SetColor(clBlack);
  b.Canvas()->Ellipse(0, 0, 17, 17);
  for (int y = 0; y < 17; ++y)
    EXPECT_EQ(std::count(b.ScanLine(y), b.ScanLine(y) + 17, 0u), kSpans[0].Lengths[size_t(y)]) << y;
}

TEST(Ellipse, AWidePenThickensTheOutlineInwards) {
  // The third argument is the pen width.
  const std::vector<TEllipseRow> thin = EllipseRows(17, 17, 1), thick = EllipseRows(17, 17, 3);
  for (size_t y = 0; y < 17; ++y) {
    EXPECT_EQ(thick[y].Left, thin[y].Left);
    EXPECT_EQ(thick[y].Right, thin[y].Right);
    // A 3-pixel pen removes at least two more pixels from each side of the interior than a 1-pixel
    // pen does.
    EXPECT_LE(thick[y].InnerRight - thick[y].InnerLeft,
              std::max(0, thin[y].InnerRight - thin[y].InnerLeft - 4));
  }
  // The interior of a 3-pixel pen is the interior of the box inset by 2.
  const std::vector<TEllipseRow> inset = EllipseRows(13, 13, 1);
  // Rows 2..14 of the 17 box pair with rows 0..12 of the 13 box, shifted right by 2.
  for (size_t y = 2; y < 15; ++y) {
    EXPECT_EQ(thick[y].InnerLeft, inset[y - 2].InnerLeft + 2) << y;
    EXPECT_EQ(thick[y].InnerRight, inset[y - 2].InnerRight + 2) << y;
  }
}

TEST(Ellipse, ClippedDrawingIsACropOfTheWholeOne) {
  TBitmap whole(40, 40);
  whole.Canvas()->Pen()->SetColor(clRed);
  whole.Canvas()->Brush()->SetColor(clBlue);
  whole.Canvas()->Ellipse(5, 3, 31, 22);

  TBitmap part(40, 40);
  // The canvas origin is bitmap point (10, 10), so canvas (-5, -7)-(21, 12) is bitmap (5, 3)-(31,
  // 22); the clip rect is in bitmap pixels.
  TCanvas c(&part, 10, 10, TRect{10, 10, 20, 18});
  c.Pen()->SetColor(clRed);
  c.Brush()->SetColor(clBlue);
  c.Ellipse(21, 12, -5, -7);  // the same box, corners swapped, in canvas coordinates
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inClip = x >= 10 && x < 20 && y >= 10 && y < 18;
      // Inside the clip the pixels equal the unclipped drawing, and outside they stay white.
      ASSERT_EQ(part.ScanLine(y)[x], inClip ? whole.ScanLine(y)[x] : 0xFFFFFFu) << x << "," << y;
    }
}

TEST(Ellipse, DegenerateAndHugeBoxes) {
  // Zero or negative sizes and sizes over MaxEllipseSize give no rows instead of an error.
  EXPECT_TRUE(EllipseRows(0, 5).empty());
  EXPECT_TRUE(EllipseRows(5, -1).empty());
  EXPECT_TRUE(EllipseRows(MaxEllipseSize + 1, 3).empty());
  // A 1 x 1 box is a single pixel that is all outline.
  EXPECT_EQ(EllipseRows(1, 1), (std::vector<TEllipseRow>{{0, 1, 0, 0}}));
  TBitmap b(4, 4);
  b.Canvas()->Ellipse(0, 0, 0, 4);
  b.Canvas()->Ellipse(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  b.Canvas()->Ellipse(-40000, 0, 2, 2);
  // None of these boxes draws anything, so all 16 pixels stay white.
  EXPECT_EQ(Snapshot(b), std::vector<uint32_t>(16, 0xFFFFFF));
  // The largest box still draws: its middle rows cross this small bitmap.
  b.Canvas()->Brush()->SetColor(clBlack);
  // The default pen and this brush are both black, so every crossed pixel becomes 0.
  b.Canvas()->Ellipse(-MaxEllipseSize / 2, -MaxEllipseSize / 2, MaxEllipseSize / 2, MaxEllipseSize / 2);
  EXPECT_EQ(Snapshot(b), std::vector<uint32_t>(16, 0));
}

}  // namespace
