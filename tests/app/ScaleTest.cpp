// The program's form on a screen of more device pixels per coordinate unit: the
// window keeps its size in units and shows device pixels, painted band by band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "os/headless/Headless.h"
#include "ui/Resample.h"

namespace {

using os::headless::Headless;

class ScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless().Reset();
    RegisterForm1Classes();
  }
  void TearDown() override { Headless().Reset(); }
};

// The form shown and painted on a window of `scale`.
std::unique_ptr<TForm1> PaintedForm(double scale) {
  Headless().SetWindowScale(scale);
  auto form = std::make_unique<TForm1>(nullptr);
  form->Show();
  form->PaintDirty();
  return form;
}

os::headless::Window* WindowOf(TForm1& form) {
  return static_cast<os::headless::Window*>(form.Handle());
}

std::vector<os::Rect> LogicalRegion(TForm1& form) {
  const std::span<const TRect> r = RegionRects(form.CoolForm1->Mask()->FRegionHandle);
  return std::vector<os::Rect>(r.begin(), r.end());
}

// The Present calls of the log, as their areas.
std::vector<os::Rect> Presents(const std::vector<std::string>& log) {
  std::vector<os::Rect> out;
  for (const std::string& e : log) {
    os::Rect r;
    if (std::sscanf(e.c_str(), "Present #%*d %d,%d,%d,%d", &r.Left, &r.Top, &r.Right, &r.Bottom) == 4)
      out.push_back(r);
  }
  return out;
}

// Every device pixel of the client presented exactly once, in bands top-down.
void ExpectTiled(const std::vector<os::Rect>& presents, int width, int height) {
  int top = 0;
  for (const os::Rect& r : presents) {
    EXPECT_EQ(r.Top, top);
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.Right, width);
    EXPECT_LE(r.Height(), TCustomForm::kBandRows);
    top = r.Bottom;
  }
  EXPECT_EQ(top, height);
}

std::vector<uint32_t> Pixels(const TBitmap& b) {
  return std::vector<uint32_t>(b.ScanLine(0), b.ScanLine(0) + size_t(b.Width()) * size_t(b.Height()));
}

}  // namespace

// At 2x: 804 x 608 device pixels, the outline at the device's resolution, and
// pixels that, averaged 2 x 2, are the 1x form's within what the enlargement does
// to a hard edge (Catmull-Rom held to the nearest pixels puts a block by a black
// and white edge a tenth of the step off) and what the buttons' own 2x images
// differ by (see the hemisphere tests).
TEST_F(ScaleTest, At2xTheFormShowsTwiceTheDevicePixelsOfThe1xForm) {
  auto form = PaintedForm(2);
  os::headless::Window* w = WindowOf(*form);
  EXPECT_EQ(w->Bounds(), (os::Rect{323, 282, 725, 586}));  // in units, as at 1x
  ASSERT_EQ(w->DeviceWidth(), 804);
  ASSERT_EQ(w->DeviceHeight(), 608);
  ExpectTiled(Presents(Headless().Log()), 804, 608);
  EXPECT_EQ(w->Region(), EnlargeRegion(LogicalRegion(*form), 2));
  // The skin was read a band at a time; its pixels stay with the platform.
  EXPECT_TRUE(form->CoolForm1->Picture()->Bitmap()->IsDormant());

  TBitmap one(402, 304);
  form->PaintArea(one, form->ClientRect());
  int64_t sum = 0, far = 0;
  for (int y = 0; y < 304; ++y)
    for (int x = 0; x < 402; ++x)
      for (int shift = 0; shift < 24; shift += 8) {
        int avg = 0;
        for (int j = 0; j < 2; ++j)
          for (int i = 0; i < 2; ++i) avg += int(w->Pixel(2 * x + i, 2 * y + j) >> shift & 0xFF);
        const int d = std::abs((avg + 2) / 4 - int(one.ScanLine(y)[x] >> shift & 0xFF));
        sum += d;
        far += d > 32 ? 1 : 0;
      }
  const double samples = 402.0 * 304 * 3;
  EXPECT_LT(sum / samples, 2.0);
  EXPECT_LT(far / samples, 0.01);
}

// At 1.5 the bands of device rows tile the 603 x 456 pixels without a seam: the
// presented pixels are those of one paint of the whole, of any other cut into
// bands, and, where no button lies, of the whole picture enlarged at once.
TEST_F(ScaleTest, AtOneAndAHalfTheBandsMeetWithoutSeams) {
  auto form = PaintedForm(1.5);
  os::headless::Window* w = WindowOf(*form);
  ASSERT_EQ(w->DeviceWidth(), 603);
  ASSERT_EQ(w->DeviceHeight(), 456);
  ExpectTiled(Presents(Headless().Log()), 603, 456);

  const TRect all{0, 0, 603, 456};
  TBitmap whole(603, 456);
  form->PaintDeviceArea(whole, all, 1.5);
  EXPECT_EQ(w->Surface(), Pixels(whole));
  for (const int rows : {1, 7, 33}) {
    TBitmap band(603, rows);
    for (int top = 0; top < 456; top += rows) {
      const TRect part{0, top, 603, std::min(top + rows, 456)};
      form->PaintDeviceArea(band, part, 1.5);
      for (int y = 0; y < part.Height(); ++y)
        for (int x = 0; x < 603; ++x)
          ASSERT_EQ(band.ScanLine(y)[x], whole.ScanLine(top + y)[x])
              << rows << " rows, at " << x << "," << top + y;
    }
  }

  // The picture enlarged in one go, row by row against the presented rows.
  TBitmap& picture = *form->CoolForm1->Picture()->Bitmap();
  std::vector<uint32_t> source(size_t(400) * 300);
  picture.ReadPixels(TRect{0, 0, 400, 300}, source.data(), 400);
  std::vector<uint32_t> enlarged(size_t(600) * 450);
  EnlargePixels(os::PixelView{source.data(), 400, 300, 400}, os::Point{0, 0}, TResampleAxis{1.5, 0, 400},
                TResampleAxis{1.5, 0, 300}, os::Rect{0, 0, 600, 450}, enlarged.data(), 600);
  std::vector<TRect> buttons;
  for (THemisphereButton* b : {form->HemisphereButton1, form->HemisphereButton2, form->HemisphereButton3,
                               form->HemisphereButton4, form->HemisphereButton5, form->HemisphereButton6}) {
    const TRect r = b->BoundsRect();
    buttons.push_back(TRect{os::ToDevice(r.Left, 1.5), os::ToDevice(r.Top, 1.5), os::ToDevice(r.Right, 1.5),
                            os::ToDevice(r.Bottom, 1.5)});
  }
  for (int y = 0; y < 450; ++y)
    for (int x = 0; x < 600; ++x) {
      if (std::any_of(buttons.begin(), buttons.end(), [&](const TRect& r) {
            return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
          }))
        continue;
      ASSERT_EQ(w->Pixel(x, y), enlarged[size_t(y) * 600 + size_t(x)]) << x << "," << y;
    }
}

// A lost area in units is painted again as the device rows it touches.
TEST_F(ScaleTest, ALostAreaIsPaintedAgainAsTheDeviceRowsItTouches) {
  auto form = PaintedForm(1.5);
  os::headless::Window* w = WindowOf(*form);
  const std::vector<uint32_t> before = w->Surface();
  Headless().ClearLog();
  w->Listener().OnPaint(os::Rect{11, 40, 301, 105});  // device columns 16..452, rows 60..158
  EXPECT_EQ(Presents(Headless().Log()),
            (std::vector<os::Rect>{
                {16, 60, 452, 92}, {16, 92, 452, 124}, {16, 124, 452, 156}, {16, 156, 452, 158}}));
  EXPECT_EQ(w->Surface(), before);
}

// A new scale: the region again at the device's resolution and everything painted
// anew, as a form made at that scale shows it.
TEST_F(ScaleTest, AScaleChangeSetsTheRegionAgainAndRepaintsAll) {
  auto at2 = PaintedForm(2);
  const std::vector<uint32_t> expected = WindowOf(*at2)->Surface();
  at2.reset();
  Headless().Reset();

  auto form = PaintedForm(1);
  os::headless::Window* w = WindowOf(*form);
  Headless().ClearLog();
  ASSERT_TRUE(Headless().InjectScale(*w, 2));
  const std::vector<std::string> log = Headless().Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "SetRegion #1 " + std::to_string(EnlargeRegion(LogicalRegion(*form), 2).size()));
  ExpectTiled(Presents(log), 804, 608);
  EXPECT_EQ(log.size(), 1 + Presents(log).size());
  EXPECT_EQ(w->Region(), EnlargeRegion(LogicalRegion(*form), 2));
  EXPECT_EQ(w->Surface(), expected);

  // Back to 1: the calls and pixels of the first paint at 1.
  Headless().ClearLog();
  ASSERT_TRUE(Headless().InjectScale(*w, 1));
  std::vector<std::string> again = {"SetRegion #1 " + std::to_string(LogicalRegion(*form).size())};
  for (int top = 0; top < 304; top += TCustomForm::kBandRows)
    again.push_back("Present #1 0," + std::to_string(top) + ",402," +
                    std::to_string(std::min(top + 32, 304)));
  EXPECT_EQ(Headless().Log(), again);
  EXPECT_EQ(w->Region(), LogicalRegion(*form));
  TBitmap one(402, 304);
  form->PaintArea(one, form->ClientRect());
  EXPECT_EQ(w->Surface(), Pixels(one));
}

// Input stays in units: the button under a point in units takes the press and shows
// its change on its device pixels; the picture drags the window.
TEST_F(ScaleTest, PressesAndDragsStayInUnits) {
  auto form = PaintedForm(2);
  os::headless::Window* w = WindowOf(*form);
  const os::Point face{24 + 8, 88 + 8};  // HemisphereButton2, 17 x 17 at 24,88
  Headless().ClearLog();
  Headless().InjectMouseAt(*w, os::MouseEvent::Down, face, os::Button::Left, os::LeftHeld);
  EXPECT_TRUE(form->HemisphereButton2->Down());
  // Its device pixels: 34 rows from 176, in bands of 32.
  EXPECT_EQ(Presents(Headless().Log()), (std::vector<os::Rect>{{48, 176, 82, 208}, {48, 208, 82, 210}}));
  Headless().InjectMouseAt(*w, os::MouseEvent::Up, face, os::Button::Left, os::LeftHeld);
  EXPECT_FALSE(form->HemisphereButton2->Down());

  Headless().ClearLog();
  Headless().InjectMouseAt(*w, os::MouseEvent::Down, os::Point{200, 150}, os::Button::Left, os::LeftHeld);
  EXPECT_NE(Headless().LogText().find("BeginMove #1"), std::string::npos);
}

// At 1 nothing is made for other scales; at 2 the buttons keep their 2x images,
// which a change of their settings drops.
TEST_F(ScaleTest, ImagesForAScaleAreMadeOnlyThere) {
  auto one = PaintedForm(1);
  EXPECT_FALSE(one->HemisphereButton1->HasScaledImages());
  auto two = PaintedForm(2);
  EXPECT_TRUE(two->HemisphereButton1->HasScaledImages());
  two->HemisphereButton1->SetFaceColor(clRed);
  EXPECT_FALSE(two->HemisphereButton1->HasScaledImages());
}
