// The geometry of monitors: where a window goes to be reachable, a monitor's work
// area out of the desktop's, the area a popup may take, and the tray host's point.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/Monitors.h"

namespace {

os::Rect At(int x, int y, int w, int h) {
  return {x, y, x + w, y + h};
}

std::string Text(os::Rect r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Width()) + "x" +
         std::to_string(r.Height());
}

// 640 x 480 with a 24-pixel panel along the bottom.
const std::vector<os::Monitor> kSmall{{"VGA", At(0, 0, 640, 480), At(0, 0, 640, 456), 1}};
// 1280 x 1024 on the left (primary, a panel at its bottom), 1280 x 800 on its right.
const std::vector<os::Monitor> kTwo{{"L", At(0, 0, 1280, 1024), At(0, 0, 1280, 1000), 1},
                                    {"R", At(1280, 0, 1280, 800), At(1280, 0, 1280, 800), 1}};

TEST(Monitors, KeepInsideMovesTheLeastOntoTheMonitorHoldingMost) {
  const struct {
    const char* What;
    os::Rect Form;
    const std::vector<os::Monitor>& On;
    os::Rect Want;
  } cases[] = {
      {"fits: exactly where it was", At(100, 100, 402, 304), kSmall, At(100, 100, 402, 304)},
      {"fits at the work area's edges", At(238, 152, 402, 304), kSmall, At(238, 152, 402, 304)},
      // The form's designed place on a small screen: it covered the panel and the tray.
      {"partly off the bottom-right", At(323, 282, 402, 304), kSmall, At(238, 152, 402, 304)},
      {"on the panel only", At(10, 200, 100, 270), kSmall, At(10, 186, 100, 270)},
      {"partly off the top-left", At(-50, -20, 402, 304), kSmall, At(0, 0, 402, 304)},
      {"across two monitors, most on the right", At(1200, 100, 402, 304), kTwo, At(1280, 100, 402, 304)},
      {"across two monitors, most on the left", At(1000, 100, 402, 304), kTwo, At(878, 100, 402, 304)},
      {"below the shorter monitor: on the left one", At(1300, 900, 402, 304), kTwo, At(878, 696, 402, 304)},
      {"off every monitor, nearest the right one", At(3000, 300, 402, 304), kTwo, At(2158, 300, 402, 304)},
      {"off every monitor, above the left one", At(100, -900, 402, 304), kTwo, At(100, 0, 402, 304)},
      {"off every monitor, left of the left one", At(-2000, 2000, 402, 304), kTwo, At(0, 696, 402, 304)},
      {"bigger than the work area: its top-left", At(300, 200, 700, 500), kSmall, At(0, 0, 700, 500)},
      {"only wider: its left edge, least move down", At(100, -10, 700, 100), kSmall, At(0, 0, 700, 100)},
      {"only taller: least move across, its top edge", At(600, 100, 100, 500), kSmall, At(540, 0, 100, 500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Text(os::KeepInside(c.Form, c.On)), Text(c.Want));
  }
  EXPECT_EQ(os::KeepInside(At(5000, 5000, 10, 10), {}), At(5000, 5000, 10, 10));  // nothing known
}

TEST(Monitors, AMonitorsWorkAreaIsItsPartOfTheDesktopsWorkArea) {
  // _NET_WORKAREA spans both monitors: a panel at the bottom of the whole screen
  // (1024 high) leaves the shorter right monitor whole.
  const os::Rect desktop{0, 0, 2560, 1000};
  EXPECT_EQ(os::WorkAreaWithin(At(0, 0, 1280, 1024), desktop), At(0, 0, 1280, 1000));
  EXPECT_EQ(os::WorkAreaWithin(At(1280, 0, 1280, 800), desktop), At(1280, 0, 1280, 800));
  EXPECT_EQ(os::WorkAreaWithin(At(0, 0, 1280, 1024), os::Rect{24, 24, 2560, 1024}),
            (os::Rect{24, 24, 1280, 1024}));
  // Missing the monitor, or none at all: the whole monitor.
  EXPECT_EQ(os::WorkAreaWithin(At(1280, 0, 1280, 800), os::Rect{0, 0, 1280, 1000}), At(1280, 0, 1280, 800));
  EXPECT_EQ(os::WorkAreaWithin(At(0, 0, 640, 480), std::nullopt), At(0, 0, 640, 480));
}

TEST(Monitors, AReadingWithoutUsableMonitorsKeepsTheLastGoodList) {
  std::vector<os::Monitor> kept;
  EXPECT_TRUE(os::TakeMonitors(kept, {{"A", At(0, 0, 0, 768), {}, 1},  // no size: left out
                                      {"B", At(0, 0, 1024, 768), At(2000, 0, 10, 10), 0}}));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Name, "B");
  EXPECT_EQ(kept[0].WorkArea, At(0, 0, 1024, 768));  // one outside the monitor is no work area
  EXPECT_EQ(kept[0].Scale, 1);
  EXPECT_FALSE(os::TakeMonitors(kept, {}));
  EXPECT_FALSE(os::TakeMonitors(kept, {{"C", At(0, 0, 1024, 0), {}, 1}}));
  EXPECT_EQ(kept[0].Name, "B");
  EXPECT_FALSE(os::TakeMonitors(kept, {{"B", At(0, 0, 1024, 768), {}, 1}}));  // the same again
  EXPECT_TRUE(os::TakeMonitors(kept, {{"B", At(0, 0, 1024, 768), At(0, 0, 1024, 740), 1}}));
}

TEST(Monitors, APopupTakesTheWorkAreaOfTheMonitorAtItsPoint) {
  EXPECT_EQ(os::PopupArea(kTwo, {1270, 500}), At(0, 0, 1280, 1000));
  EXPECT_EQ(os::PopupArea(kTwo, {1280, 500}), At(1280, 0, 1280, 800));
  EXPECT_EQ(os::PopupArea(kTwo, {1200, 1012}), At(0, 0, 1280, 1000));   // on the left one's panel
  EXPECT_EQ(os::PopupArea(kTwo, {2000, 900}), At(1280, 0, 1280, 800));  // below the right one: nearest
  EXPECT_EQ(os::PopupArea(kTwo, {-50, 10}), At(0, 0, 1280, 1000));
  EXPECT_EQ(os::PopupArea({}, {10, 10}), std::nullopt);
}

TEST(Monitors, AHostsPointFarFromThePointerIsNotBelieved) {
  const os::Point icon{1140, 468};
  EXPECT_EQ(os::BelievedHostPoint({0, 25}, icon), icon);  // MATE's panel
  EXPECT_EQ(os::BelievedHostPoint({1130, 460}, icon), (os::Point{1130, 460}));
  EXPECT_EQ(os::BelievedHostPoint({1140 + 64, 468 - 64}, icon), (os::Point{1204, 404}));
  EXPECT_EQ(os::BelievedHostPoint({1140 + 65, 468}, icon), icon);
  EXPECT_EQ(os::BelievedHostPoint({1140, 468 + 65}, icon), icon);
  EXPECT_EQ(os::BelievedHostPoint({0, 25}, std::nullopt), (os::Point{0, 25}));  // no pointer known
}

}  // namespace
