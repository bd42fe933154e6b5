// The button's images for a screen of more device pixels per unit: the same
// synthesis at the device size, set against the 1x images.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "hemisphere/Hemibtn.h"
#include "tests/hemisphere/MainFormButton.h"

namespace {

uint32_t Px(const TBitmap& b, int x, int y) {
  return b.ScanLine(y)[x] & 0xFFFFFF;
}

std::unique_ptr<THemisphereButton> Button(void (*settings)(THemisphereButton&), int w, int h) {
  auto b = std::make_unique<THemisphereButton>(nullptr);
  settings(*b);
  b->SetBounds(0, 0, w, h);
  return b;
}

// Black pixels of a 2 x 2 block of the mask.
int BlackIn(const TBitmap& mask, int x, int y) {
  int n = 0;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) n += Px(mask, 2 * x + i, 2 * y + j) == 0 ? 1 : 0;
  return n;
}

// On the disc's edge: a 4-neighbour (or the bitmap's border) of the other colour.
bool OnEdge(const TBitmap& mask, int x, int y) {
  const bool black = Px(mask, x, y) == 0;
  for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
    const int nx = x + dx, ny = y + dy;
    if (nx < 0 || ny < 0 || nx >= mask.Width() || ny >= mask.Height()) {
      if (black) return true;
      continue;
    }
    if ((Px(mask, nx, ny) == 0) != black) return true;
  }
  return false;
}

}  // namespace

TEST(HemiSynthScale, AtScaleOneTheImagesAreTheButtonsOwn) {
  auto b = Button(MainFormSettings, 17, 17);
  const THemisphereButton::TScaledImages& s = b->ScaledImages(1);
  for (const auto& [scaled, own] :
       {std::pair{&s.Out, &b->ImageOut()}, {&s.In, &b->ImageIn()}, {&s.Mask, &b->ImageMask()}})
    EXPECT_EQ(scaled->SaveToBytes(), own->SaveToBytes());
}

// The disc at 2x, shrunk by 2 x 2 majority, is the 1x disc but for pixels on its
// edge: each size rounds its own ellipse to its own pixels, so a rim pixel may go
// either way, never one inside or outside of it.
TEST(HemiSynthScale, The2xMaskShrinksToThe1xMaskButOnItsEdge) {
  for (const auto& [w, h] : {std::pair{17, 17}, {25, 25}, {30, 21}}) {
    auto b = Button(MainFormSettings, w, h);
    const TBitmap& mask = b->ImageMask();
    const TBitmap& big = b->ScaledImages(2).Mask;
    ASSERT_EQ(big.Width(), 2 * w);
    ASSERT_EQ(big.Height(), 2 * h);
    int differ = 0, edge = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        edge += OnEdge(mask, x, y) ? 1 : 0;
        const int n = BlackIn(big, x, y);
        if (n == 2) continue;  // half and half: either way
        if ((n > 2) == (Px(mask, x, y) == 0)) continue;
        ++differ;
        EXPECT_TRUE(OnEdge(mask, x, y)) << w << "x" << h << " at " << x << "," << y;
      }
    EXPECT_LE(differ, edge / 4) << w << "x" << h;
  }
}

// Inside the disc the 2x images, averaged over 2 x 2 blocks, give the 1x colours
// within a few levels: the shading is the same function of the direction from the
// centre, sampled finer. Two things move by up to half a unit between the sizes,
// so a block is set against its 1x pixel and against that pixel half and half with
// each 4-neighbour, the nearest counting: the boundaries between bands (each size
// rounds them to its own pixels, so a block may hold half of each band), and the
// point whose normal a pixel shows (the face walk takes one up to a pixel nearer
// the centre: a unit at 1x, half a unit at 2x). Then 4 levels on average, and nine
// blocks in ten within 16; the rest lie where the 2-unit rings cross the grid at
// 45 degrees and one unit holds parts of three bands (up to some 60 levels).
TEST(HemiSynthScale, The2xImagesAveragedGiveThe1xImages) {
  for (const int size : {17, 25}) {
    auto b = Button(MainFormSettings, size, size);
    const THemisphereButton::TScaledImages& s = b->ScaledImages(2);
    for (const auto& [big, small] : {std::pair{&s.Out, &b->ImageOut()}, {&s.In, &b->ImageIn()}}) {
      int n = 0, close = 0;
      double sum = 0;
      for (int y = 1; y < size - 1; ++y)
        for (int x = 1; x < size - 1; ++x) {
          if (BlackIn(s.Mask, x, y) < 4 || Px(b->ImageMask(), x, y) != 0) continue;
          int worst = 0;
          for (int shift = 0; shift < 24; shift += 8) {
            const auto c = [&](int px, int py) { return int(Px(*small, px, py) >> shift & 0xFF); };
            int avg = 0;
            for (int j = 0; j < 2; ++j)
              for (int i = 0; i < 2; ++i) avg += int(Px(*big, 2 * x + i, 2 * y + j) >> shift & 0xFF);
            avg = (avg + 2) / 4;
            int d = std::abs(avg - c(x, y));
            for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
              d = std::min({d, std::abs(avg - (c(x, y) + c(x + dx, y + dy) + 1) / 2),
                            std::abs(avg - c(x + dx, y + dy))});
            worst = std::max(worst, d);
            sum += d;
          }
          ++n;
          close += worst <= 16 ? 1 : 0;
        }
      ASSERT_GT(n, size * size / 2);
      EXPECT_LT(sum / (3.0 * n), 4.0) << size;
      EXPECT_GE(close, n * 9 / 10) << size;
    }
  }
}

// Made at the device size, not copied up: most 2 x 2 blocks inside the disc are not
// one colour, as in a block copy of the 1x image they all would be.
TEST(HemiSynthScale, The2xImagesHaveDetailABlockCopyHasNot) {
  auto b = Button(MainFormSettings, 17, 17);
  const THemisphereButton::TScaledImages& s = b->ScaledImages(2);
  for (const TBitmap* image : {&s.Out, &s.In}) {
    int blocks = 0, detailed = 0;
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 17; ++x) {
        if (BlackIn(s.Mask, x, y) < 4) continue;
        ++blocks;
        const uint32_t first = Px(*image, 2 * x, 2 * y);
        bool same = true;
        for (int j = 0; j < 2; ++j)
          for (int i = 0; i < 2; ++i) same = same && Px(*image, 2 * x + i, 2 * y + j) == first;
        detailed += same ? 0 : 1;
      }
    EXPECT_GT(detailed, blocks / 2) << detailed << " of " << blocks;
  }
}

// Sizes, bevel width and font height go to the device size (rounded as ToDevice);
// the glyph is enlarged with its transparent colour kept out of the filter, so the
// face shows glyph colours and the face colour only, never a mix with the
// transparent colour.
TEST(HemiSynthScale, AtOneAndAHalfTheGlyphKeepsItsOwnColours) {
  auto b = std::make_unique<THemisphereButton>(nullptr);
  b->SetBevelOuter(hbNone);
  b->SetFaceShaded(false);
  b->SetGlyphShaded(false);
  b->SetFaceColor(clGreen);
  TBitmap glyph(9, 9);  // yellow (the transparent colour) around a red square
  glyph.Canvas()->Brush()->SetColor(clYellow);
  glyph.Canvas()->FillRect(TRect{0, 0, 9, 9});
  glyph.Canvas()->Brush()->SetColor(clRed);
  glyph.Canvas()->FillRect(TRect{2, 2, 7, 7});
  b->SetGlyph(&glyph);
  b->SetBounds(0, 0, 21, 21);
  const THemisphereButton::TScaledImages& s = b->ScaledImages(1.5);
  ASSERT_EQ(s.Mask.Width(), os::ToDevice(21, 1.5));
  int red = 0;
  for (int y = 0; y < s.Mask.Height(); ++y)
    for (int x = 0; x < s.Mask.Width(); ++x) {
      if (Px(s.Mask, x, y) != 0) continue;
      // White: a rim pixel the face walk leaves out, as at 1x for even sizes.
      const uint32_t p = Px(s.Out, x, y);
      ASSERT_TRUE(p == ColorToPixel(clGreen) || p == ColorToPixel(clRed) || p == 0xFFFFFF)
          << std::hex << p << " at " << std::dec << x << "," << y;
      red += p == ColorToPixel(clRed) ? 1 : 0;
    }
  // The red square, 5 units wide: about 7.5 device pixels.
  EXPECT_NEAR(std::sqrt(double(red)), 7.5, 1.0);
}

// Each cell of a glyph strip is enlarged from its own pixels: the second cell at
// 2x shows its own colour, none of the first's.
TEST(HemiSynthScale, EachGlyphCellIsEnlargedFromItsOwnPixels) {
  auto b = std::make_unique<THemisphereButton>(nullptr);
  b->SetBevelOuter(hbNone);
  b->SetFaceShaded(false);
  b->SetGlyphShaded(false);
  b->SetFaceColor(clGreen);
  TBitmap strip(18, 9);  // two 9 x 9 cells on yellow: a red square, then a blue one
  strip.Canvas()->Brush()->SetColor(clYellow);
  strip.Canvas()->FillRect(TRect{0, 0, 18, 9});
  strip.Canvas()->Brush()->SetColor(clRed);
  strip.Canvas()->FillRect(TRect{2, 2, 7, 7});
  strip.Canvas()->Brush()->SetColor(clBlue);
  strip.Canvas()->FillRect(TRect{11, 2, 16, 7});
  b->SetGlyph(&strip);
  b->SetGlyphIndex(2);
  b->SetBounds(0, 0, 21, 21);
  const THemisphereButton::TScaledImages& s = b->ScaledImages(2);
  int blue = 0, red = 0;
  for (int y = 0; y < s.Mask.Height(); ++y)
    for (int x = 0; x < s.Mask.Width(); ++x) {
      if (Px(s.Mask, x, y) != 0) continue;
      blue += Px(s.Out, x, y) == ColorToPixel(clBlue) ? 1 : 0;
      red += Px(s.Out, x, y) == ColorToPixel(clRed) ? 1 : 0;
    }
  EXPECT_EQ(red, 0);
  EXPECT_EQ(blue, 10 * 10);  // the 5 x 5 square at 2x
}
