// The Linux popup menu's geometry and painting at a scale: at 1 as it always was
// (the X11 popup's), at 2 the same menu twice the size, pixel for pixel, and at a
// fractional scale widened to whole surface units.
#include <gtest/gtest.h>

#include <vector>

#include "os/menu/MenuLayout.h"

namespace {

namespace menu = os::menu;

const std::vector<os::MenuItem> kItems{{"Показать", true, true, 1},
                                       {"Спрятать", true, false, 2},
                                       {"-", true, false, 0},
                                       {"Выход", false, false, 3}};

// The captions' extents at scale 1 (a 12 px face), and as a face twice the size has them.
std::vector<os::TextExtent> Extents(int times) {
  return {{60 * times, 14 * times, 11 * times},
          {55 * times, 14 * times, 11 * times},
          {},
          {40 * times, 14 * times, 11 * times}};
}

TEST(MenuLayout, AtScaleOneTheLayoutIsTheX11Popups) {
  const menu::Layout l = menu::Arrange(kItems, Extents(1));
  EXPECT_EQ(l.Width, 118);  // 2 * (1 + 2) + 24 + 60 + 28
  EXPECT_EQ(l.Height, 81);
  const std::vector<os::Rect> want{{3, 3, 115, 25}, {3, 25, 115, 47}, {3, 47, 115, 56}, {3, 56, 115, 78}};
  EXPECT_EQ(l.Items, want);
  EXPECT_EQ(menu::CaptionFont(kItems[0]).Height, -12);
  EXPECT_EQ(menu::CaptionFont(kItems[0]).Style, unsigned(os::Bold));
  EXPECT_EQ(menu::CaptionFont(kItems[1]).Style, 0u);
  const std::vector<os::TextExtent> narrow{{10, 14, 11}, {10, 14, 11}, {}, {10, 14, 11}};
  EXPECT_EQ(menu::Arrange(kItems, narrow).Width, 100);  // the least width
}

TEST(MenuLayout, AtScaleTwoEverythingIsTwiceTheSize) {
  const menu::Layout one = menu::Arrange(kItems, Extents(1));
  const menu::Layout two = menu::Arrange(kItems, Extents(2), 2);
  EXPECT_EQ(two.Width, 2 * one.Width);
  EXPECT_EQ(two.Height, 2 * one.Height);
  ASSERT_EQ(two.Items.size(), one.Items.size());
  for (size_t i = 0; i < one.Items.size(); ++i) {
    const os::Rect& r = one.Items[i];
    EXPECT_EQ(two.Items[i], (os::Rect{2 * r.Left, 2 * r.Top, 2 * r.Right, 2 * r.Bottom})) << "item " << i;
  }
  EXPECT_EQ(menu::CaptionFont(kItems[1], 2).Height, -24);
  EXPECT_EQ(menu::CaptionFont(kItems[1], 1.5).Height, -18);

  // Painted without captions, the menu at 2 is the menu at 1 with each pixel a 2 x 2 block:
  // the frame, the separator line and the highlighted item all twice as thick.
  const std::vector<os::TextMask> none(kItems.size());
  std::vector<uint32_t> small(size_t(one.Width) * size_t(one.Height)),
      big(size_t(two.Width) * size_t(two.Height));
  menu::Paint(small.data(), one, kItems, none, 1);
  menu::Paint(big.data(), two, kItems, none, 1);
  int wrong = 0;
  for (int y = 0; y < two.Height; ++y)
    for (int x = 0; x < two.Width; ++x)
      wrong += big[size_t(y) * size_t(two.Width) + size_t(x)] !=
               small[size_t(y / 2) * size_t(one.Width) + size_t(x / 2)];
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(menu::HitTest(two, {2 * 50, 2 * 30}), 1);
}

TEST(MenuLayout, AtAFractionalScaleTheMenuIsWholeSurfaceUnits) {
  for (const double s : {1.0, 1.25, 1.5, 1.75, 2.0}) {
    SCOPED_TRACE(s);
    menu::Layout l = menu::Arrange(kItems, Extents(1), s);
    const menu::Layout before = l;
    const os::Point units = menu::FitToUnits(l);
    EXPECT_EQ(os::ToDevice(units.X, s), l.Width);
    EXPECT_EQ(os::ToDevice(units.Y, s), l.Height);
    EXPECT_GE(l.Width, before.Width);
    EXPECT_GE(l.Height, before.Height);
    EXPECT_LT(os::ToDevice(units.X - 1, s), before.Width);  // no wider than it must be
    EXPECT_LT(os::ToDevice(units.Y - 1, s), before.Height);
    for (size_t i = 0; i < l.Items.size(); ++i) {
      EXPECT_EQ(l.Items[i].Right, l.Width - (before.Width - before.Items[i].Right));
      EXPECT_EQ(l.Items[i].Top, before.Items[i].Top);
    }
  }
  // At 1.5 the metrics are 2 (frame), 3 (pad), 36 + 42 beside the text, items 6
  // above and below it, 14 for a separator.
  menu::Layout l = menu::Arrange(kItems, Extents(2), 1.5);
  EXPECT_EQ(l.Width, 208);   // 2 * (2 + 3) + 36 + 120 + 42
  EXPECT_EQ(l.Height, 144);  // 5 + 3 * (28 + 2 * 6) + 14 + 5
  EXPECT_EQ(menu::FitToUnits(l), (os::Point{139, 96}));
  EXPECT_EQ(l.Width, 209);  // 139 units: 208.5 device pixels, rounded
  EXPECT_EQ(l.Height, 144);
}

}  // namespace
