// Where the X11 popup menu opens: inside the work area that the panels leave,
// flipped left or up where it would pass the area's right or bottom edge.
#include <gtest/gtest.h>

#include "os/menu/MenuLayout.h"

namespace {

namespace menu = os::menu;

constexpr os::Rect kScreen{0, 0, 1280, 1024};
constexpr os::Rect kBottomPanel{0, 0, 1280, 1000};  // a 24-pixel panel along the bottom
constexpr os::Rect kTopPanel{0, 24, 1280, 1024};
constexpr os::Rect kLeftPanel{48, 0, 1280, 1024};

TEST(MenuPlace, OpensAtThePointOrFlipsAndStaysInsideTheArea) {
  const struct {
    const char* What;
    os::Point At;
    int W, H;
    os::Rect Area;
    os::Point Want;
  } cases[] = {
      {"room right and below", {500, 500}, 120, 80, kBottomPanel, {500, 500}},
      {"the screen's top-left corner", {0, 0}, 120, 80, kScreen, {0, 0}},
      {"near the right edge: left of the point", {1250, 500}, 120, 80, kBottomPanel, {1130, 500}},
      {"near the panel: above the point", {500, 990}, 120, 80, kBottomPanel, {500, 910}},
      {"the area's bottom-right corner", {1279, 999}, 120, 80, kBottomPanel, {1159, 919}},
      // The tray icon in the panel: the menu stands on the panel, not over it.
      {"a point on a bottom panel", {1200, 1012}, 120, 80, kBottomPanel, {1080, 920}},
      {"a point on a top panel", {1200, 10}, 120, 80, kTopPanel, {1080, 24}},
      {"a point on a left panel", {20, 300}, 120, 80, kLeftPanel, {48, 300}},
      {"a point on a left panel near the bottom", {20, 1020}, 120, 80, kLeftPanel, {48, 940}},
      // Flipped and still outside: moved in, the top-left edge first.
      {"flipped past the left edge", {150, 500}, 180, 80, os::Rect{100, 0, 300, 1000}, {100, 500}},
      {"taller than the area", {500, 500}, 120, 1100, kBottomPanel, {500, 0}},
      {"wider than the area", {100, 100}, 1400, 80, kBottomPanel, {0, 100}},
      {"an area that does not start at 0", {2550, 10}, 120, 80, os::Rect{1280, 0, 2560, 1000}, {2430, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const os::Point got = menu::Place(c.At, c.W, c.H, c.Area);
    EXPECT_EQ(got, c.Want) << got.X << "," << got.Y;
  }
}

}  // namespace
