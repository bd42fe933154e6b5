/*
 * Tests TCanvas drawing onto TBitmap pixels: single-pixel reads and writes, binding at an origin
 * with a clip rectangle, FillRect, raster-operation copies through CopyRect and Draw, and text
 * through a replaceable os::Text engine. Pixels are read back through ScanLine and compared with
 * Snapshot copies taken before drawing, so each test checks both what changed and that nothing
 * else did. FakeText supplies a fixed glyph mask, which lets blending, thresholding and clipping
 * of text be checked by exact value. A final test compares what the canvas drew with the platform
 * engine's own mask.
 */
#include <gtest/gtest.h>

#include <random>

#include "tests/ui/graphics/GraphicsTestSupport.h"
#include "ui/Graphics.h"

namespace {

using gfxtest::FillPattern;
using gfxtest::Snapshot;

TEST(Canvas, PixelsRoundTripThroughTheBitmapOrder) {
  TBitmap b(4, 4);
  TCanvas* c = b.Canvas();
  c->SetPixel(1, 2, clRed);
  // clRed is stored as pixel 0xFF0000, and Pixels converts it back to clRed. clBtnFace reads back
  // as 0xC0C0C0 rather than as itself, and an untouched pixel reads clWhite.
  EXPECT_EQ(b.ScanLine(2)[1], 0xFF0000u);
  EXPECT_EQ(c->Pixels(1, 2), clRed);
  c->SetPixel(0, 0, clBtnFace);
  EXPECT_EQ(c->Pixels(0, 0), 0xC0C0C0);
  EXPECT_EQ(c->Pixels(3, 3), clWhite);
}

TEST(Canvas, OutsideTheBitmapReadsInvalidAndWritesNothing) {
  TBitmap b(3, 3);
  FillPattern(b, 1);
  const std::vector<uint32_t> before = Snapshot(b);
  TCanvas* c = b.Canvas();
  // The extreme values check that the bounds test does not overflow; every read must give
  // CLR_INVALID and every write must leave the snapshot unchanged.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 3}, {INT32_MAX, INT32_MAX}, {INT32_MIN, 0}}) {
    EXPECT_EQ(c->Pixels(x, y), CLR_INVALID) << x << "," << y;
    c->SetPixel(x, y, clBlack);
  }
  EXPECT_EQ(Snapshot(b), before);
}

TEST(Canvas, BoundAtAnOriginAndClippedToAControl) {
  TBitmap b(10, 10);
  FillPattern(b, 2);
  const std::vector<uint32_t> before = Snapshot(b);
  TCanvas c(&b, 2, 3, TRect{2, 3, 6, 7});
  // The clip is given in bitmap coordinates and reported relative to the origin: {2,3,6,7} minus
  // (2,3) gives {0,0,4,4}.
  EXPECT_EQ(c.ClipRect(), (TRect{0, 0, 4, 4}));
  EXPECT_EQ(c.Origin(), (TPoint{2, 3}));
  c.SetPixel(0, 0, clBlack);
  EXPECT_EQ(b.ScanLine(3)[2], 0u);
  c.SetPixel(4, 0, clBlack);   // right of the clip
  c.SetPixel(-1, 0, clBlack);  // left of it, still inside the bitmap
  // Canvas (-1,0) is bitmap (1,3), inside the bitmap but outside the clip, so it also reads
  // CLR_INVALID.
  EXPECT_EQ(c.Pixels(-1, 0), CLR_INVALID);
  // Canvas (3,3) is bitmap (5,6), which is index 6 x 10 + 5 in the snapshot.
  EXPECT_EQ(c.Pixels(3, 3), PixelToColor(before[6 * 10 + 5]));

  c.Brush()->SetColor(clBlue);
  c.FillRect(TRect{-100, -100, 100, 100});
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
      EXPECT_EQ(b.ScanLine(y)[x], inside ? 0x0000FFu : before[size_t(y * 10 + x)]) << x << "," << y;
    }
}

TEST(Canvas, ClipBeyondTheBitmapIsCutToIt) {
  TBitmap b(4, 4);
  TCanvas c;
  // The clip is cut to the bitmap {0,0,4,4} and then shifted by the origin (-2,-2), giving
  // {2,2,6,6} in canvas coordinates.
  c.Bind(&b, -2, -2, TRect{-10, -10, 10, 10});
  EXPECT_EQ(c.ClipRect(), (TRect{2, 2, 6, 6}));
  c.Brush()->SetColor(clBlack);
  c.FillRect(TRect{0, 0, 100, 100});
  EXPECT_EQ(Snapshot(b), std::vector<uint32_t>(16, 0));
}

TEST(Canvas, UnboundDrawsNothing) {
  TCanvas c;
  TBitmap b(2, 2);
  EXPECT_EQ(c.Pixels(0, 0), CLR_INVALID);
  c.SetPixel(0, 0, clRed);
  c.FillRect(TRect{0, 0, 5, 5});
  c.Ellipse(0, 0, 5, 5);
  c.CopyRect(TRect{0, 0, 2, 2}, *b.Canvas(), TRect{0, 0, 2, 2});
  c.Draw(0, 0, b);
  c.TextOut(0, 0, "x");
  // An unbound canvas used as a CopyRect source must also leave the destination alone.
  b.Canvas()->CopyRect(TRect{0, 0, 2, 2}, c, TRect{0, 0, 2, 2});
  EXPECT_EQ(Snapshot(b), std::vector<uint32_t>(4, 0xFFFFFF));
  EXPECT_EQ(c.ClipRect(), TRect{});
}

TEST(Canvas, FillRectUsesTheBrushAndNothingForClear) {
  TBitmap b(5, 4);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clBtnShadow);
  c->FillRect(TRect{1, 1, 4, 3});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(b.ScanLine(y)[x], x >= 1 && x < 4 && y >= 1 && y < 3 ? 0x808080u : 0xFFFFFFu)
          << x << "," << y;
  const std::vector<uint32_t> before = Snapshot(b);
  c->Brush()->SetStyle(bsClear);
  c->FillRect(TRect{0, 0, 5, 4});
  c->Brush()->SetStyle(bsSolid);
  // A rectangle whose right and bottom lie before its left and top fills nothing, rather than
  // being normalised.
  c->FillRect(TRect{3, 3, 1, 1});  // inverted: nothing
  EXPECT_EQ(Snapshot(b), before);
}

TEST(Canvas, StartsWithSourceCopy) {
  TCanvas c;
  EXPECT_EQ(c.CopyMode(), SRCCOPY);
}

// Source 0xF0CC55 onto destination 0xAA33F0 (pixels), brush clBlue (pixel 0x0000FF).
TEST(Canvas, RasterOperationsWorkBitByBitOnEachChannel) {
  // Each channel is combined bit by bit. For SRCERASE, source AND NOT destination: F0 & 55 = 50,
  // CC & CC = CC, 55 & 0F = 05. PATCOPY takes the brush alone.
  const std::pair<int, uint32_t> cases[] = {
      {SRCCOPY, 0xF0CC55},    {SRCAND, 0xA00050},     {SRCERASE, 0x50CC05},    {SRCPAINT, 0xFAFFF5},
      {NOTSRCCOPY, 0x0F33AA}, {SRCINVERT, 0x5AFFA5},  {DSTINVERT, 0x55CC0F},   {BLACKNESS, 0x000000},
      {WHITENESS, 0xFFFFFF},  {MERGEPAINT, 0xAF33FA}, {NOTSRCERASE, 0x05000A}, {PATCOPY, 0x0000FF},
  };
  for (auto [rop, want] : cases) {
    // Fresh bitmaps for each operation, so one result never feeds the next.
    TBitmap src(3, 2), dst(3, 2);
    std::fill_n(src.ScanLine(0), 6, 0xF0CC55u);
    std::fill_n(dst.ScanLine(0), 6, 0xAA33F0u);
    TCanvas* c = dst.Canvas();
    c->Brush()->SetColor(clBlue);
    c->SetCopyMode(rop);
    c->CopyRect(TRect{0, 0, 3, 2}, *src.Canvas(), TRect{0, 0, 3, 2});
    EXPECT_EQ(Snapshot(dst), std::vector<uint32_t>(6, want)) << std::hex << rop;
  }
}

TEST(Canvas, RowCopiesAgreeWithTheTruthTable) {
  std::mt19937 rng(3);
  TBitmap src(16, 16), dst(16, 16);
  // Random 16 x 16 pixels are copied whole and each result is checked against RasterOp on the same
  // source and destination values.
  for (int rop : {SRCCOPY, SRCAND, SRCERASE, SRCPAINT, NOTSRCCOPY, SRCINVERT}) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        src.ScanLine(y)[x] = rng() & 0xFFFFFF;
        dst.ScanLine(y)[x] = rng() & 0xFFFFFF;
      }
    const std::vector<uint32_t> s = Snapshot(src), d = Snapshot(dst);
    dst.Canvas()->SetCopyMode(rop);
    dst.Canvas()->CopyRect(TRect{0, 0, 16, 16}, *src.Canvas(), TRect{0, 0, 16, 16});
    const std::vector<uint32_t> out = Snapshot(dst);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], RasterOp(rop, 0xFFFFFF, s[i], d[i])) << std::hex << rop << " at " << std::dec << i;
  }
}

TEST(Canvas, CopyRectPlacesAndClips) {
  TBitmap src(8, 8);
  FillPattern(src, 4);
  auto at = [&](int x, int y) { return src.ScanLine(y)[x]; };
  struct Case {
    const char* What;
    TRect Dest, Source;
    int Dx, Dy, Sx, Sy, W, H;  // what is expected to move
  };
  // The four numbers after the two rectangles give the region expected to move. In "negative
  // destination", dest {-3,-1,2,2} keeps bitmap columns 0..1 and rows 0..1, which come from source
  // (3,1) onward.
  const Case cases[] = {
      {"inside", {2, 2, 5, 5}, {1, 0, 4, 3}, 2, 2, 1, 0, 3, 3},
      {"past the destination's corner", {6, 6, 10, 10}, {0, 0, 4, 4}, 6, 6, 0, 0, 2, 2},
      {"before the source's corner", {0, 0, 4, 4}, {-2, -2, 2, 2}, 2, 2, 0, 0, 2, 2},
      {"sizes differ: the common part", {0, 0, 2, 3}, {4, 4, 8, 6}, 0, 0, 4, 4, 2, 2},
      {"negative destination", {-3, -1, 2, 2}, {0, 0, 5, 3}, 0, 0, 3, 1, 2, 2},
  };
  for (const Case& c : cases) {
    TBitmap dst(8, 8);
    dst.Canvas()->CopyRect(c.Dest, *src.Canvas(), c.Source);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool moved = x >= c.Dx && x < c.Dx + c.W && y >= c.Dy && y < c.Dy + c.H;
        ASSERT_EQ(dst.ScanLine(y)[x], moved ? at(x - c.Dx + c.Sx, y - c.Dy + c.Sy) : 0xFFFFFFu)
            << c.What << " at " << x << "," << y;
      }
  }
}

TEST(Canvas, CopyRectHonoursBothOrigins) {
  TBitmap src(8, 8), dst(8, 8);
  FillPattern(src, 5);
  // Canvas (0,0) of from is source pixel (3,3), and canvas (0,0) of to is destination pixel (1,2).
  // So destination (x,y) takes source (x-1+3, y-2+3), limited to the clip {1,2,3,4}.
  TCanvas from(&src, 3, 3, TRect{0, 0, 8, 8});
  TCanvas to(&dst, 1, 2, TRect{1, 2, 3, 4});
  to.CopyRect(TRect{0, 0, 5, 5}, from, TRect{0, 0, 5, 5});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inClip = x >= 1 && x < 3 && y >= 2 && y < 4;
      EXPECT_EQ(dst.ScanLine(y)[x], inClip ? src.ScanLine(y - 2 + 3)[x - 1 + 3] : 0xFFFFFFu) << x << "," << y;
    }
}

TEST(Canvas, OverlappingCopyWithinOneBitmapReadsTheOldPixels) {
  for (auto [dx, dy] : {std::pair{1, 1}, {-1, -1}, {2, 0}, {-2, 0}, {0, 1}, {0, -3}, {3, -1}}) {
    TBitmap b(9, 7);
    FillPattern(b, 6);
    TBitmap old;
    // Assign keeps an untouched copy, so the check can tell whether the copy read pixels it had
    // already overwritten.
    old.Assign(&b);
    const TRect source{1, 1, 7, 5};
    b.Canvas()->CopyRect(TRect{1 + dx, 1 + dy, 7 + dx, 5 + dy}, *b.Canvas(), source);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        // Offsets in both directions and on each axis alone cover every order in which rows and
        // columns could be walked.
        const int sx = x - dx, sy = y - dy;
        const bool moved = sx >= 1 && sx < 7 && sy >= 1 && sy < 5;
        ASSERT_EQ(b.ScanLine(y)[x], moved ? old.ScanLine(sy)[sx] : old.ScanLine(y)[x])
            << dx << "," << dy << " at " << x << "," << y;
      }
  }
}

TEST(Canvas, ExtremeCoordinatesAreSafe) {
  TBitmap b(4, 4), src(4, 4);
  FillPattern(src, 9);
  TCanvas* c = b.Canvas();
  const TRect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  c->CopyRect(huge, *src.Canvas(), huge);
  c->CopyRect(TRect{INT32_MAX - 1, 0, INT32_MAX, 4}, *src.Canvas(), TRect{0, 0, 4, 4});
  c->Draw(INT32_MAX - 1, INT32_MAX - 1, src);
  c->Draw(INT32_MIN, INT32_MIN, src);
  // An origin at the limits makes origin plus coordinate overflow. Nothing in this first group may
  // touch b.
  TCanvas shifted(&b, INT32_MAX, INT32_MIN, TRect{0, 0, 4, 4});
  shifted.FillRect(huge);
  shifted.SetPixel(INT32_MAX, INT32_MAX, clBlack);
  EXPECT_EQ(Snapshot(b), std::vector<uint32_t>(16, 0xFFFFFF));
  // After the extreme calls, an ordinary partly negative copy must still land its in-bitmap part
  // at (0,0) to (1,1).
  c->CopyRect(TRect{-2, -2, 2, 2}, *src.Canvas(), TRect{-2, -2, 2, 2});  // still lands where it should
  EXPECT_EQ(b.ScanLine(1)[1], src.ScanLine(1)[1]);
}

TEST(Canvas, DrawUsesTheCopyMode) {
  TBitmap pic(3, 2), dst(6, 5);
  FillPattern(pic, 7);
  FillPattern(dst, 8);
  const std::vector<uint32_t> before = Snapshot(dst);
  TCanvas* c = dst.Canvas();
  // The 3 x 2 picture at x=4 in a 6-wide bitmap keeps only its first two columns.
  c->Draw(4, 1, pic);  // cut at the right edge
  c->SetCopyMode(SRCINVERT);
  c->Draw(0, 2, pic);
  c->Draw(0, 2, pic);  // inverting twice restores
  TBitmap empty;
  // Drawing an empty bitmap changes nothing.
  c->Draw(0, 0, empty);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool drawn = x >= 4 && y >= 1 && y < 3;
      EXPECT_EQ(dst.ScanLine(y)[x], drawn ? pic.ScanLine(y - 1)[x - 4] : before[size_t(y * 6 + x)])
          << x << "," << y;
    }
}

// A text engine with a fixed face: each character is 3 x 4 pixels; rows 1 and 2
// have ink, column 0 of each character fully, column 1 at `Partial` coverage.
class FakeText : public os::Text {
 public:
  os::TextExtent Measure(const os::FontSpec& f, std::string_view s) override {
    Last = f;
    return {int(s.size()) * 3, 4, 3};
  }
  os::TextMask Render(const os::FontSpec& f, std::string_view s) override {
    os::TextMask m;
    m.Extent = Measure(f, s);
    // Coverage is row-major, Width x Height, zero apart from the two inked rows.
    m.Coverage.assign(size_t(m.Extent.Width * m.Extent.Height), 0);
    for (int y = 1; y <= 2; ++y)
      for (int x = 0; x < m.Extent.Width; ++x)
        m.Coverage[size_t(y * m.Extent.Width + x)] = x % 3 == 0 ? 255 : x % 3 == 1 ? Partial : 0;
    return m;
  }
  os::FontSpec Last;
  // The coverage of column 1; 128 and 127 sit on each side of the two-valued threshold.
  uint8_t Partial = 128;
};

TEST(Canvas, TextMeasuresWithTheCanvasFont) {
  FakeText engine;
  TCanvas c;
  c.SetTextEngine(&engine);
  c.Font()->SetName("Tahoma");
  c.Font()->SetHeight(-13);
  c.Font()->SetStyle({fsBold});
  // 3 characters of 3 pixels each make 9.
  EXPECT_EQ(c.TextWidth("abc"), 9);
  EXPECT_EQ(c.TextHeight("abc"), 4);
  EXPECT_EQ(engine.Last.Name, "Tahoma");
  EXPECT_EQ(engine.Last.Height, -13);
  // fsBold reaches the engine as the os::Bold bit.
  EXPECT_EQ(engine.Last.Style, unsigned(os::Bold));
}

TEST(Canvas, TextBlendsTheFontColourByCoverage) {
  FakeText engine;
  for (TBrushStyle style : {bsSolid, bsClear}) {
    TBitmap b(10, 6);
    std::fill_n(b.ScanLine(0), 60, 0x2080C0u);
    TCanvas* c = b.Canvas();
    c->SetTextEngine(&engine);
    c->Font()->SetColor(clRed);
    c->Brush()->SetColor(clWhite);
    c->Brush()->SetStyle(style);
    c->TextOut(1, 1, "ab");
    const uint32_t back = style == bsSolid ? 0xFFFFFF : 0x2080C0;
    // Half coverage of red over the background, rounded: (back * 127 + red * 128 + 127) / 255 per channel.
    const uint32_t half = style == bsSolid ? 0xFF7F7F : 0x904060;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        const int tx = x - 1, ty = y - 1;
        uint32_t want = 0x2080C0;
        // Two characters at (1,1) cover 6 x 4 pixels. A solid brush first paints the whole box,
        // while a clear brush leaves the fill where there is no ink.
        if (tx >= 0 && tx < 6 && ty >= 0 && ty < 4) {
          want = back;
          if (ty == 1 || ty == 2) want = tx % 3 == 0 ? 0xFF0000 : tx % 3 == 1 ? half : back;
        }
        EXPECT_EQ(b.ScanLine(y)[x], want) << (style == bsSolid ? "solid " : "clear ") << x << "," << y;
      }
  }
}

// Half coverage and more takes the font colour, less leaves the pixel alone.
TEST(Canvas, TwoValuedTextThresholdsCoverageAtHalf) {
  FakeText engine;
  for (uint8_t partial : {uint8_t(128), uint8_t(127)}) {
    engine.Partial = partial;
    TBitmap b(4, 5);
    TCanvas* c = b.Canvas();
    c->SetTextEngine(&engine);
    c->SetTextMode(tmTwoValued);
    c->Font()->SetColor(clBlack);
    c->Brush()->SetStyle(bsClear);
    c->TextOut(1, 1, "a");
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 4; ++x) {
        // "a" at (1,1) inks bitmap rows 2 and 3. Column 1 has full coverage, and column 2 is inked
        // only when its coverage is 128 or more.
        const bool ink = (y == 2 || y == 3) && (x == 1 || (x == 2 && partial >= 128));
        EXPECT_EQ(b.ScanLine(y)[x], ink ? 0x000000u : 0xFFFFFFu) << int(partial) << ": " << x << "," << y;
      }
  }
}

TEST(Canvas, TextIsClipped) {
  FakeText engine;
  TBitmap b(4, 4);
  TCanvas c(&b, 1, 1, TRect{1, 1, 3, 3});
  c.SetTextEngine(&engine);
  c.Font()->SetColor(clBlack);
  // The origin is (1,1), so text drawn at (-1,-1) puts text column t at bitmap x = t. The clip
  // keeps bitmap columns 1 and 2: column 1 gets half-coverage black, (255 x 127 + 127) / 255 =
  // 0x7F, and column 2 has no ink.
  c.TextOut(-1, -1, "abcdef");
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Only the clip changes: text columns 1 and 2 of its inked rows 1 and 2.
      const uint32_t want = x == 1 && (y == 1 || y == 2) ? 0x7F7F7F : 0xFFFFFF;
      EXPECT_EQ(b.ScanLine(y)[x], want) << x << "," << y;
    }
}

// The default engine is the platform's: the canvas must show exactly its mask.
TEST(Canvas, TextThroughThePlatformEngine) {
  TBitmap b(60, 30);
  TCanvas* c = b.Canvas();
  c->Font()->SetColor(clBlack);
  c->Brush()->SetStyle(bsClear);
  const os::TextExtent e = c->TextExtent("Hi");
  ASSERT_GT(e.Width, 0);
  ASSERT_GT(e.Height, 0);
  EXPECT_EQ(c->TextWidth("Hi"), e.Width);
  c->TextOut(3, 2, "Hi");
  // Rendering with the canvas font's Spec gives the mask that TextOut must have drawn.
  const os::TextMask m = os::CurrentPlatform().TextEngine().Render(c->Font()->Spec(), "Hi");
  ASSERT_EQ(m.Extent.Width, e.Width);
  int ink = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      const int tx = x - 3, ty = y - 2;
      uint32_t want = 0xFFFFFF;
      if (tx >= 0 && tx < m.Extent.Width && ty >= 0 && ty < m.Extent.Height) {
        // Black over white with coverage c, rounded: each channel is (255 x (255 - c) + 127) /
        // 255.
        const uint32_t v = (255 * (255 - uint32_t(m.Coverage[size_t(ty * m.Extent.Width + tx)])) + 127) / 255;
        want = v << 16 | v << 8 | v;
      }
      EXPECT_EQ(b.ScanLine(y)[x], want) << x << "," << y;
      ink += want != 0xFFFFFF;
    }
  // Requiring some ink keeps an empty mask from passing this test.
  EXPECT_GT(ink, 10);
}

}  // namespace
