// A form on a window of more device pixels per unit: a control without a device
// painting of its own paints at 1x, and what it drew is enlarged over the device
// pixels beneath it, which stay as they were elsewhere.
#include <gtest/gtest.h>

#include "os/headless/Headless.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"

namespace {

using os::headless::Headless;

// Fills a square in the middle of itself; the rest of it shows what lies beneath.
class TSquare : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  void Paint() override {
    Canvas()->Brush()->SetColor(clRed);
    Canvas()->FillRect(TRect{3, 3, 7, 7});
  }
};

// Darkens what lies beneath it, pixel by pixel: a Paint that reads its background.
class TShade : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  void Paint() override {
    TCanvas& c = *Canvas();
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x) c.SetPixel(x, y, c.Pixels(x, y) & 0x7F7F7F);
  }
};

class ScaledPaint : public ::testing::Test {
 protected:
  void SetUp() override { Headless().Reset(); }
  void TearDown() override { Headless().Reset(); }
};

}  // namespace

TEST_F(ScaledPaint, APlainControlIsEnlargedOverTheDevicePixelsBeneath) {
  for (const double scale : {2.0, 1.5}) {
    Headless().Reset();
    Headless().SetWindowScale(scale);
    TForm form(nullptr);
    form.SetBounds(0, 0, 40, 30);
    // Beneath, a picture drawn at the device's resolution: a fine checkerboard.
    auto* image = new TImage(&form);
    image->SetBounds(0, 0, 40, 30);
    image->SetParent(&form);
    TBitmap checks(40, 30);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) checks.ScanLine(y)[x] = (x + y) % 2 ? 0xE0E0E0 : 0x2040A0;
    image->Picture()->Bitmap()->Assign(&checks);
    auto* square = new TSquare(&form);
    square->SetBounds(10, 10, 10, 10);
    square->SetParent(&form);
    auto* shade = new TShade(&form);
    shade->SetBounds(25, 5, 6, 20);
    shade->SetParent(&form);
    form.Show();
    form.PaintDirty();
    auto* w = static_cast<os::headless::Window*>(form.Handle());
    const std::vector<uint32_t> painted = w->Surface();
    square->SetVisible(false);
    shade->SetVisible(false);
    form.PaintDirty();
    const std::vector<uint32_t> beneath = w->Surface();

    const auto d = [&](int units) { return os::ToDevice(units, scale); };
    const int width = w->DeviceWidth();
    for (int y = 0; y < w->DeviceHeight(); ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t p = painted[size_t(y) * size_t(width) + size_t(x)];
        const uint32_t under = beneath[size_t(y) * size_t(width) + size_t(x)];
        const bool nearSquare = x >= d(13) - 2 && x < d(17) + 2 && y >= d(13) - 2 && y < d(17) + 2;
        const bool inShade = x >= d(25) && x < d(31) && y >= d(5) && y < d(25);
        if (inShade) {
          ASSERT_EQ(p & 0x808080, 0u) << scale << " at " << x << "," << y;
        } else if (x > d(13) && x < d(17) - 1 && y > d(13) && y < d(17) - 1) {
          ASSERT_EQ(p, ColorToPixel(clRed)) << scale << " at " << x << "," << y;
        } else if (!nearSquare) {  // the square's own control too, away from the square
          ASSERT_EQ(p, under) << scale << " at " << x << "," << y;
        }
      }
  }
}
