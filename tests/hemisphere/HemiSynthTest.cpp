// The button's image synthesis: rounding and lighting, the bevel ring, the main
// form's 17 x 17 buttons pixel by pixel, and the options that change the look.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "hemisphere/Hemibtn.h"
#include "os/Os.h"
#include "ui/Ellipse.h"

namespace {

struct Rgb {
  int R, G, B;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.R << ", " << c.G << ", " << c.B << ")";
}

Rgb At(const TBitmap& b, int x, int y) {
  const uint32_t p = b.ScanLine(y)[x];
  return Rgb{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
}

Rgb Grey(int g) {
  return Rgb{g, g, g};
}
const Rgb kWhite = Grey(255), kBlack = Grey(0);

bool Same(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (!(At(a, x, y) == At(b, x, y))) return false;
  return true;
}

// Pixels per row that satisfy `pred`.
template <class Pred>
std::vector<int> RowCounts(const TBitmap& b, Pred pred) {
  std::vector<int> counts;
  for (int y = 0; y < b.Height(); ++y) {
    int n = 0;
    for (int x = 0; x < b.Width(); ++x) n += pred(At(b, x, y), x, y) ? 1 : 0;
    counts.push_back(n);
  }
  return counts;
}

// The settings every button of the main form stores.
std::unique_ptr<THemisphereButton> MainFormButton() {
  auto b = std::make_unique<THemisphereButton>(nullptr);
  b->SetBevelInner(hbLowered);
  b->SetBevelOuter(hbRaised);
  b->SetBevelWidth(2);
  b->SetBorderColor(clActiveCaption);
  b->SetFaceColor(clBlue);
  b->SetBounds(64, 200, 17, 17);
  return b;
}

// A plain button for the option tests: no bevel, flat face of a known colour.
std::unique_ptr<THemisphereButton> PlainButton(int w, int h) {
  auto b = std::make_unique<THemisphereButton>(nullptr);
  b->SetBevelOuter(hbNone);
  b->SetFaceShaded(false);
  b->SetGlyphShaded(false);
  b->SetFaceColor(0x030201);  // red 1, green 2, blue 3
  b->SetBounds(0, 0, w, h);
  return b;
}
const Rgb kPlainFace{1, 2, 3};

bool IsFacePixel(const Rgb& c) {
  return !(c.R == c.G && c.G == c.B);
}

// ---------------------------------------------------------------------------

TEST(HemiArithmetic, RoundsHalvesToEven) {
  const std::vector<std::pair<double, int>> cases = {
      {2.5, 2},
      {3.5, 4},
      {-0.5, 0},
      {-1.5, -2},
      {7.5, 8},
      {6.5, 6},
      {0.49999, 0},
      {104.5115, 105},
      // The caption of a 17-pixel button: text widths 6, 7 and 8 all start at 4.
      {(17 - 2 - 6) / 2.0, 4},
      {(17 - 2 - 7) / 2.0, 4},
      {(17 - 2 - 8) / 2.0, 4},
      {1e300, INT_MAX},
      {-1e300, INT_MIN}};
  for (const auto& [x, expected] : cases) EXPECT_EQ(hemi::Round(x), expected) << x;
}

TEST(HemiArithmetic, LightScalesEachChannelAndSaturates) {
  const double k = hemi::kLight;
  const std::vector<std::tuple<int, double, int>> cases = {
      {255, k, 255},      {255, -k, 108},  // the centre of the main form's face, released and pressed
      {0, 5.0, 0},        {0, -5.0, 0},    // a zero channel stays zero
      {5, 0.5, 7},        {7, 0.5, 11},    // 2.5 and 3.5 round to even
      {100, -2.0, 0},     {200, 1.0, 255}, {128, 0.0, 128}, {40, std::nan(""), 40},  // no number, no change
      {40, INFINITY, 255}};
  for (const auto& [c, f, expected] : cases) EXPECT_EQ(hemi::LightChannel(c, f), expected) << c << " * " << f;
  EXPECT_EQ(THemisphereButton::ApplyLight(255, 0, 0, -k), 108);
  EXPECT_EQ(THemisphereButton::ApplyLight(0, 0, 255, -k), 108 << 16);
}

// ---------------------------------------------------------------------------
// The main form's buttons.

class MainFormImages : public ::testing::Test {
 protected:
  std::unique_ptr<THemisphereButton> Button = MainFormButton();
  const TBitmap& Out = Button->ImageOut();
  const TBitmap& In = Button->ImageIn();
  const TBitmap& Mask = Button->ImageMask();
};

TEST_F(MainFormImages, MaskIsTheInscribedDiscInPureBlackAndWhite) {
  ASSERT_EQ(Mask.Width(), 17);
  ASSERT_EQ(Mask.Height(), 17);
  const std::vector<int> spans = {5, 9, 11, 13, 15, 15, 17, 17, 17, 17, 17, 15, 15, 13, 11, 9, 5};
  EXPECT_EQ(RowCounts(Mask, [](Rgb c, int, int) { return c == kBlack; }), spans);
  EXPECT_EQ(RowCounts(Mask, [](Rgb c, int, int) { return c == kBlack || c == kWhite; }),
            std::vector<int>(17, 17));
  // Centred: each black run is symmetric about column 8.
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 17; ++x) EXPECT_EQ(At(Mask, x, y), At(Mask, 16 - x, y)) << x << "," << y;
}

TEST_F(MainFormImages, DiscsFollowTheCanvasEllipseRule) {
  // The face is the ellipse (4, 4, 13, 13): the pressed look's coloured pixels.
  const std::vector<int> face = {0, 0, 0, 0, 3, 7, 7, 9, 9, 9, 7, 7, 3, 0, 0, 0, 0};
  EXPECT_EQ(RowCounts(In, [](Rgb c, int, int) { return IsFacePixel(c); }), face);
  // The outer disc (2, 2, 15, 15), drawn as the synthesis draws it.
  TBitmap disc(17, 17);
  disc.Canvas()->Brush()->SetColor(clBlack);
  disc.Canvas()->Ellipse(2, 2, 15, 15);
  const std::vector<int> outer = {0, 0, 5, 7, 9, 11, 13, 13, 13, 13, 13, 11, 9, 7, 5, 0, 0};
  EXPECT_EQ(RowCounts(disc, [](Rgb c, int, int) { return c == kBlack; }), outer);
}

TEST_F(MainFormImages, RingGreysAndWhiteCorners) {
  const std::vector<std::tuple<int, int, Rgb>> cases = {{0, 8, Grey(233)},   // outer raised ring, left
                                                        {2, 8, Grey(128)},   // inner lowered ring, left
                                                        {14, 8, Grey(233)},  // inner lowered ring, right
                                                        {0, 0, kWhite},     {16, 0, kWhite},
                                                        {0, 16, kWhite},    {16, 16, kWhite}};
  for (const auto& [x, y, grey] : cases) {
    EXPECT_EQ(At(Out, x, y), grey) << x << "," << y;
    EXPECT_EQ(At(In, x, y), grey) << x << "," << y;
  }
}

TEST_F(MainFormImages, ReleasedFaceSaturatesAndPressedFaceIsShaded) {
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 17; ++x) {
      if (IsFacePixel(At(In, x, y)))
        EXPECT_EQ(At(Out, x, y), (Rgb{0, 0, 255})) << x << "," << y;
      else
        EXPECT_EQ(At(Out, x, y), At(In, x, y)) << "rings are the same in both looks at " << x << "," << y;
    }
  const std::vector<std::tuple<int, int, int>> pressed = {{8, 8, 108}, {5, 5, 77}, {11, 11, 226}};
  for (const auto& [x, y, blue] : pressed) EXPECT_EQ(At(In, x, y), (Rgb{0, 0, blue})) << x << "," << y;
}

// ---------------------------------------------------------------------------
// The bevel ring on its own.

TEST(DrawBevelRing, GreyDependsOnDirectionAndBevelKind) {
  struct Case {
    bool Raised;
    int X, Y, Grey;
  };
  const std::vector<Case> cases = {
      {true, 0, 8, 233},   {true, 8, 0, 233},   {true, 16, 8, 128},
      {true, 8, 16, 128},  {true, 3, 3, 254},   {true, 13, 13, 106},  // the lit and the shadowed diagonal
      {false, 0, 8, 128},  {false, 16, 8, 233}, {false, 8, 0, 128},
      {false, 8, 16, 233}, {false, 3, 3, 106},  {false, 13, 13, 254}};
  for (const Case& c : cases) {
    TBitmap ring(17, 17);
    THemisphereButton::DrawBevelRing(*ring.Canvas(), 1, 1, 16, 16, 2, c.Raised);
    EXPECT_EQ(At(ring, c.X, c.Y), Grey(c.Grey)) << (c.Raised ? "raised " : "lowered ") << c.X << "," << c.Y;
  }
}

TEST(DrawBevelRing, BandGreysStayBetweenTheDiagonals) {
  for (bool raised : {true, false})
    for (auto [w, h] : {std::pair{17, 17}, std::pair{16, 16}, std::pair{31, 20}}) {
      TBitmap ring(w, h);
      THemisphereButton::DrawBevelRing(*ring.Canvas(), 1, 1, w - 1, h - 1, 3, raised);
      int drawn = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const Rgb c = At(ring, x, y);
          if (c == kWhite) continue;
          ++drawn;
          EXPECT_EQ(c.R, c.G);
          EXPECT_EQ(c.G, c.B);
          EXPECT_GE(c.R, 106) << w << "x" << h << " at " << x << "," << y;
          EXPECT_LE(c.R, 254) << w << "x" << h << " at " << x << "," << y;
        }
      EXPECT_GT(drawn, w + h) << w << "x" << h;
    }
}

TEST(DrawBevelRing, TinyRingShadesItsCentreWithTheFrontNormal) {
  // Radius 1 lies inside the brush, so the offset (0, 0) is stamped on the centre.
  TBitmap ring(11, 11);
  THemisphereButton::DrawBevelRing(*ring.Canvas(), 4, 4, 7, 7, 2, true);
  EXPECT_EQ(At(ring, 5, 5), Grey(202));
}

TEST(DrawBevelRing, BrushBeyondTheBitmapWritesOnlyInside) {
  // A brush far wider than the bitmap: every pixel is reached, nothing outside is touched.
  for (int width : {1000, 1000000, INT_MAX}) {
    TBitmap big(9, 9);
    TCanvas inner(&big, 2, 2, TRect{2, 2, 7, 7});
    THemisphereButton::DrawBevelRing(inner, 0, 0, 5, 5, width, true);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) {
        const bool inside = x >= 2 && x < 7 && y >= 2 && y < 7;
        if (inside)
          EXPECT_NE(At(big, x, y), kWhite) << width << " at " << x << "," << y;
        else
          EXPECT_EQ(At(big, x, y), kWhite) << width << " at " << x << "," << y;
      }
  }
}

// ---------------------------------------------------------------------------
// Options.

TEST(HemiSynthOptions, AttenControlScalesBothLooksTogether) {
  auto flat = MainFormButton();
  flat->SetAttenControl(0);
  EXPECT_TRUE(Same(flat->ImageOut(), flat->ImageIn()));
  EXPECT_EQ(At(flat->ImageOut(), 8, 8), (Rgb{0, 0, 255}));

  auto normal = MainFormButton();
  auto swapped = MainFormButton();
  swapped->SetAttenControl(-1);
  EXPECT_TRUE(Same(normal->ImageOut(), swapped->ImageIn()));
  EXPECT_TRUE(Same(normal->ImageIn(), swapped->ImageOut()));
}

TEST(HemiSynthOptions, UnshadedFaceIsFlatAndTheSameInBothLooks) {
  auto b = MainFormButton();
  b->SetFaceShaded(false);
  EXPECT_TRUE(Same(b->ImageOut(), b->ImageIn()));
  EXPECT_EQ(At(b->ImageIn(), 5, 5), (Rgb{0, 0, 255}));
}

TEST(HemiSynthOptions, SystemFaceColourTakesItsOwnLowBytes) {
  auto b = PlainButton(17, 17);
  b->SetFaceColor(clBtnFace);  // 0x8000000F
  EXPECT_EQ(At(b->ImageOut(), 8, 8), (Rgb{15, 0, 0}));
}

TEST(HemiSynthOptions, WithoutBevelsTheFaceFillsTheMask) {
  auto odd = PlainButton(17, 17);
  EXPECT_EQ(RowCounts(odd->ImageOut(),
                      [&](Rgb c, int x, int y) {
                        return At(odd->ImageMask(), x, y) == kBlack && !(c == kPlainFace);
                      }),
            std::vector<int>(17, 0));
  // An even height skips the walk's last row (v = 1), so pixel row 0 keeps the working white.
  auto even = PlainButton(16, 16);
  for (int x = 0; x < 16; ++x)
    if (At(even->ImageMask(), x, 0) == kBlack) {
      EXPECT_EQ(At(even->ImageOut(), x, 0), kWhite) << x;
    }
  EXPECT_EQ(At(even->ImageOut(), 8, 1), kPlainFace);
}

TEST(HemiSynthOptions, SingleBorderLiesOnTheBoundaryOfTheFace) {
  struct Case {
    THemisphereBevel Outer, Inner;
    int Inset;  // BevelCount x BevelWidth
  };
  for (const Case& c : {Case{hbNone, hbNone, 0}, Case{hbRaised, hbNone, 2}, Case{hbRaised, hbLowered, 4}}) {
    auto b = PlainButton(21, 19);
    b->SetBevelOuter(c.Outer);
    b->SetBevelInner(c.Inner);
    b->SetBorderColor(clRed);
    b->SetBorderStyle(bsSingle);
    const std::vector<TEllipseRow> rows = EllipseRows(21 - 2 * c.Inset, 19 - 2 * c.Inset);
    int outline = 0;
    for (size_t j = 0; j < rows.size(); ++j) {
      const int y = int(j) + c.Inset;
      for (int x = rows[j].Left; x < rows[j].Right; ++x) {
        if (x >= rows[j].InnerLeft && x < rows[j].InnerRight) continue;
        ++outline;
        EXPECT_EQ(At(b->ImageOut(), x + c.Inset, y), (Rgb{255, 0, 0})) << c.Inset << ": " << x << "," << y;
        EXPECT_EQ(At(b->ImageIn(), x + c.Inset, y), (Rgb{255, 0, 0})) << c.Inset << ": " << x << "," << y;
      }
    }
    EXPECT_GT(outline, 20);
  }
}

TEST(HemiSynthOptions, OneBevelTakesTheOutermostBand) {
  struct Case {
    THemisphereBevel Outer, Inner;
    int GreyAtRim;
  };
  for (const Case& c : {Case{hbNone, hbRaised, 233}, Case{hbNone, hbLowered, 128},
                        Case{hbRaised, hbNone, 233}, Case{hbLowered, hbNone, 128}}) {
    auto b = MainFormButton();
    b->SetBevelOuter(c.Outer);
    b->SetBevelInner(c.Inner);
    EXPECT_EQ(At(b->ImageOut(), 0, 8), Grey(c.GreyAtRim));
    // The face starts right inside the one band: (2, 2, 15, 15).
    EXPECT_TRUE(IsFacePixel(At(b->ImageIn(), 2, 8)));
    EXPECT_FALSE(IsFacePixel(At(b->ImageIn(), 1, 8)));
  }
}

TEST(HemiSynthOptions, TransparentFaceIsPunchedOutOfTheMask) {
  auto b = MainFormButton();
  b->SetFaceTransparent(true);
  // Black exactly on the bands: the inscribed disc without the face (4, 4, 13, 13).
  TBitmap expected(17, 17);
  TCanvas& c = *expected.Canvas();
  c.Brush()->SetColor(clBlack);
  c.Ellipse(0, 0, 17, 17);
  c.Pen()->SetColor(clWhite);
  c.Brush()->SetColor(clWhite);
  c.Ellipse(4, 4, 13, 13);
  EXPECT_TRUE(Same(b->ImageMask(), expected));
}

TEST(HemiSynthOptions, CaptionIsCentredAndStaysOpaqueOnATransparentFace) {
  auto b = PlainButton(40, 30);
  b->Font()->SetColor(clWhite);
  b->SetFont(b->Font());
  const auto plain = std::make_unique<TBitmap>();
  plain->Assign(const_cast<TBitmap*>(&b->ImageOut()));
  b->SetCaption("OK");

  const os::TextExtent e = os::CurrentPlatform().TextEngine().Measure(b->Font()->Spec(), "OK");
  ASSERT_GT(e.Width, 0);
  const int x0 = hemi::Round((40 - 2 - e.Width) / 2.0), y0 = hemi::Round((30 - 2 - e.Height) / 2.0);
  int ink = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inBox = x >= x0 && x < x0 + e.Width && y >= y0 && y < y0 + e.Height;
      if (At(b->ImageOut(), x, y) == At(*plain, x, y)) continue;
      EXPECT_TRUE(inBox) << "ink outside the caption's box at " << x << "," << y;
      ++ink;
    }
  EXPECT_GT(ink, 10);
  EXPECT_TRUE(Same(b->ImageOut(), b->ImageIn())) << "the caption does not move when pressed";

  b->SetFaceTransparent(true);
  int opaque = 0, seeThrough = 0;
  for (int y = y0; y < y0 + e.Height; ++y)
    for (int x = x0; x < x0 + e.Width; ++x) (At(b->ImageMask(), x, y) == kWhite ? seeThrough : opaque)++;
  EXPECT_GT(opaque, 10);
  EXPECT_GT(seeThrough, 10);
}

// Painting combines background and image bit by bit through the mask, so a grey
// mask pixel would give a letter's edge a colour of neither. The mask takes the
// letters where a glyph covers at least half a pixel; the images keep soft edges.
TEST(HemiSynthOptions, CaptionOnATransparentFaceLeavesTheMaskTwoValued) {
  struct Case {
    const char* Font;
    int Points, W, H;
    THemisphereBevel Outer;
  };
  for (const Case& c :
       {Case{"MS Sans Serif", 16, 61, 41, hbRaised}, Case{"MS Sans Serif", 8, 45, 45, hbNone},
        Case{"DejaVu Serif", 16, 45, 45, hbNone}, Case{"DejaVu Serif", 8, 61, 41, hbRaised}}) {
    SCOPED_TRACE(std::string(c.Font) + " " + std::to_string(c.Points) + "pt");
    auto b = PlainButton(c.W, c.H);
    b->SetBevelOuter(c.Outer);
    b->Font()->SetName(c.Font);
    b->Font()->SetSize(c.Points);
    b->Font()->SetStyle({fsBold});
    b->Font()->SetColor(clRed);
    b->SetFont(b->Font());
    b->SetFaceTransparent(true);
    const auto bare = std::make_unique<TBitmap>();
    bare->Assign(const_cast<TBitmap*>(&b->ImageMask()));
    b->SetCaption("HOH");

    const os::TextMask m = os::CurrentPlatform().TextEngine().Render(b->Font()->Spec(), "HOH");
    ASSERT_GT(m.Extent.Width, 0);
    const int x0 = hemi::Round((c.W - 2 - m.Extent.Width) / 2.0);
    const int y0 = hemi::Round((c.H - 2 - m.Extent.Height) / 2.0);
    auto coverage = [&](int x, int y) {
      const int tx = x - x0, ty = y - y0;
      if (tx < 0 || ty < 0 || tx >= m.Extent.Width || ty >= m.Extent.Height) return 0;
      return int(m.Coverage[size_t(ty * m.Extent.Width + tx)]);
    };
    int grey = 0, misplaced = 0, letters = 0, soft = 0;
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) {
        const Rgb got = At(b->ImageMask(), x, y);
        const int a = coverage(x, y);
        grey += !(got == kBlack || got == kWhite);
        const Rgb want = a >= 128 ? kBlack : At(*bare, x, y);
        misplaced += !(got == want);
        letters += a >= 128;
        // A soft edge inside the face disc: neither the face nor the letters' red.
        const Rgb out = At(b->ImageOut(), x, y);
        soft +=
            a > 0 && a < 255 && At(*bare, x, y) == kWhite && !(out == kPlainFace) && !(out == Rgb{255, 0, 0});
      }
    EXPECT_EQ(grey, 0) << "the mask holds only black and white";
    EXPECT_EQ(misplaced, 0) << "black on the bands and where the letters cover half a pixel";
    EXPECT_GT(letters, 20);
    EXPECT_GT(soft, 10) << "the released image keeps the antialiased letters";
    EXPECT_TRUE(Same(b->ImageOut(), b->ImageIn()));
  }
}

TEST(HemiSynthOptions, NoRebuildBelowTwoPixelsOrWhileLoading) {
  auto b = MainFormButton();
  b->SetBounds(0, 0, 1, 17);
  EXPECT_EQ(b->ImageMask().Width(), 17);
  b->SetBounds(0, 0, 30, 30);
  EXPECT_EQ(b->ImageMask().Width(), 30);
  b->BeginLoading();
  b->RebuildImages();
  b->SetFaceColor(clRed);
  b->SetBounds(0, 0, 20, 20);
  EXPECT_EQ(b->ImageMask().Width(), 30);
  EXPECT_EQ(At(b->ImageOut(), 15, 15), (Rgb{0, 0, 255}));
}

// ---------------------------------------------------------------------------
// Glyphs.

// A strip of three 16 x 16 cells whose pixels tell their own position.
std::unique_ptr<TBitmap> CodedStrip(int w, int h) {
  auto strip = std::make_unique<TBitmap>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) strip->ScanLine(y)[x] = uint32_t(x * 5) << 16 | uint32_t(y * 10) << 8 | 77;
  return strip;
}
Rgb StripPixel(int x, int y) {
  return Rgb{x * 5, y * 10, 77};
}

TEST(HemiGlyph, FlatCellIsCentredAndChosenByIndex) {
  auto strip = CodedStrip(48, 16);
  const Rgb transparent = StripPixel(0, 15);
  strip->ScanLine(3)[20] = 0x00964D;  // the transparent colour, inside cell 2
  ASSERT_EQ(At(*strip, 20, 3), transparent);

  struct Case {
    int NumGlyphs, GlyphIndex, CellX;  // CellX < 0: no cell shows
    bool Transparent;
  };
  const std::vector<Case> cases = {
      {3, 2, 16, true},  {3, 1, 0, true},
      {3, 3, 32, false}, {1, 3, 0, true},  // one cell: GlyphIndex is not used
      {0, 1, 0, true},                     // no count: the whole strip, one cell
  };
  for (const Case& c : cases) {
    auto b = PlainButton(32, 32);
    b->SetGlyph(strip.get());
    b->SetGlyphTransparent(c.Transparent);
    b->BeginLoading();  // any order of GlyphIndex and NumGlyphs, as a stream would set them
    b->SetNumGlyphs(c.NumGlyphs);
    b->SetGlyphIndex(c.GlyphIndex);
    b->Loaded();
    b->RebuildImages();
    const int cellW = c.NumGlyphs <= 1 ? 48 : 16;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        // Well inside the disc, where the face walk reaches for certain.
        if ((x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5) > 13 * 13) continue;
        const int gx = cellW / 2 + x - 16, gy = 8 + y - 16;
        Rgb expected = kPlainFace;
        if (gx >= 0 && gx < cellW && gy >= 0 && gy < 16) {
          expected = At(*strip, c.CellX + gx, gy);
          if (c.Transparent && expected == transparent) expected = kPlainFace;
        }
        ASSERT_EQ(At(b->ImageOut(), x, y), expected)
            << c.NumGlyphs << "/" << c.GlyphIndex << " at " << x << "," << y;
      }
  }
}

TEST(HemiGlyph, CellBeyondTheStripShowsTheFace) {
  auto strip = CodedStrip(48, 16);
  auto b = PlainButton(32, 32);
  b->SetGlyph(strip.get());
  b->BeginLoading();
  b->SetGlyphIndex(5);  // accepted while loading, past the three cells
  b->Loaded();
  b->RebuildImages();
  EXPECT_EQ(At(b->ImageOut(), 16, 16), kPlainFace);
}

TEST(HemiGlyph, AllTransparentCellBehavesAsNoGlyph) {
  TBitmap blank(16, 16);  // all white: the transparent colour everywhere
  auto with = PlainButton(20, 20);
  with->SetGlyph(&blank);
  auto without = PlainButton(20, 20);
  EXPECT_TRUE(Same(with->ImageOut(), without->ImageOut()));
  with->SetGlyphTransparent(false);
  EXPECT_EQ(At(with->ImageOut(), 10, 10), kWhite);
}

TEST(HemiGlyph, MappedGlyphWrapsRoundTheDome) {
  // The centre of an odd button looks straight at the viewer: the cell's middle column and row.
  for (int cell : {17, 16, 9}) {
    auto strip = CodedStrip(cell, cell);
    auto b = PlainButton(17, 17);
    b->SetGlyphTransparent(false);
    b->SetGlyph(strip.get());
    b->SetGlyphMapped(true);
    const int middle = (cell - 1) / 2;
    EXPECT_EQ(At(b->ImageOut(), 8, 8), StripPixel(middle, middle)) << cell;
    // Left of the centre the columns fall towards 0, right of it they rise.
    EXPECT_LT(At(b->ImageOut(), 2, 8).R, At(b->ImageOut(), 8, 8).R) << cell;
    EXPECT_GT(At(b->ImageOut(), 14, 8).R, At(b->ImageOut(), 8, 8).R) << cell;
  }
}

TEST(HemiGlyph, ShadedGlyphIsLitLikeTheFace) {
  auto strip = CodedStrip(16, 16);
  auto b = PlainButton(17, 17);
  b->SetGlyphTransparent(false);
  b->SetGlyph(strip.get());
  EXPECT_TRUE(Same(b->ImageOut(), b->ImageIn()));
  b->SetGlyphShaded(true);
  // At the centre the factor is k: every channel is scaled by 1 + k and 1 - k. The
  // 16-pixel cell laid flat on the odd button puts its column and row 7 there.
  const Rgb p = At(*strip, 7, 7);
  const double k = hemi::kLight;
  EXPECT_EQ(At(b->ImageOut(), 8, 8),
            (Rgb{hemi::LightChannel(p.R, k), hemi::LightChannel(p.G, k), hemi::LightChannel(p.B, k)}));
  EXPECT_EQ(At(b->ImageIn(), 8, 8),
            (Rgb{hemi::LightChannel(p.R, -k), hemi::LightChannel(p.G, -k), hemi::LightChannel(p.B, -k)}));
}

}  // namespace
