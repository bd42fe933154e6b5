// Each monitor's work area on X11, from what the window manager sets on the root:
// _GTK_WORKAREAS_D<n> per monitor, else the monitor's part of _NET_WORKAREA.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "os/x11/WorkAreas.h"

namespace {

namespace x11 = os::x11;

os::Rect At(int x, int y, int w, int h) {
  return {x, y, x + w, y + h};
}

TEST(X11WorkAreas, TheCurrentDesktopsEntryOfNetWorkArea) {
  const std::vector<long> two{0, 0, 1280, 1000, 0, 24, 1280, 1000};  // x y w h per desktop
  EXPECT_EQ(x11::DesktopWorkArea(two, 0), At(0, 0, 1280, 1000));
  EXPECT_EQ(x11::DesktopWorkArea(two, 1), At(0, 24, 1280, 1000));
  EXPECT_EQ(x11::DesktopWorkArea(two, 2), std::nullopt);
  EXPECT_EQ(x11::DesktopWorkArea(two, -1), std::nullopt);
  EXPECT_EQ(x11::DesktopWorkArea(std::vector<long>{0, 0, 1280}, 0), std::nullopt);  // cut short
  EXPECT_EQ(x11::DesktopWorkArea(std::vector<long>{0, 0, 0, 1000}, 0), std::nullopt);
  EXPECT_EQ(x11::DesktopWorkArea({}, 0), std::nullopt);
  EXPECT_EQ(x11::DesktopWorkArea(std::vector<long>{0, 0, 1L << 40, 100}, 0), (os::Rect{0, 0, 1 << 20, 100}));
}

TEST(X11WorkAreas, EachMonitorTakesItsOwnAreaOrItsPartOfTheDesktops) {
  // 1280 x 1024 on the left, 1280 x 800 on its right, on a 2560 x 1024 screen.
  const auto monitors = [] {
    return std::vector<os::Monitor>{{"L", At(0, 0, 1280, 1024), {}, 1}, {"R", At(1280, 0, 1280, 800), {}, 1}};
  };
  const struct {
    const char* What;
    std::vector<long> Gtk;        // _GTK_WORKAREAS_D<n>
    std::optional<os::Rect> Net;  // _NET_WORKAREA's entry
    os::Rect Left, Right;
  } cases[] = {
      // A 24-pixel panel along the bottom of the screen: only the taller monitor has it.
      {"one desktop-wide area", {}, At(0, 0, 2560, 1000), At(0, 0, 1280, 1000), At(1280, 0, 1280, 800)},
      {"a panel along the top", {}, At(0, 24, 2560, 1000), At(0, 24, 1280, 1000), At(1280, 24, 1280, 776)},
      {"an area that misses a monitor",
       {},
       At(0, 0, 1280, 1000),
       At(0, 0, 1280, 1000),
       At(1280, 0, 1280, 800)},
      {"none", {}, std::nullopt, At(0, 0, 1280, 1024), At(1280, 0, 1280, 800)},
      // The manager's own per-monitor list wins, in whatever order it lists them.
      {"per monitor",
       {1280, 0, 1280, 770, 0, 0, 1280, 1000},
       At(0, 0, 2560, 1000),
       At(0, 0, 1280, 1000),
       At(1280, 0, 1280, 770)},
      {"per monitor, one missing",
       {0, 30, 1280, 994},
       At(0, 0, 2560, 1000),
       At(0, 30, 1280, 994),
       At(1280, 0, 1280, 800)},
      {"per monitor, one outside every monitor",
       {0, 0, 2560, 1000},
       std::nullopt,
       At(0, 0, 1280, 1024),
       At(1280, 0, 1280, 800)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<os::Monitor> list = monitors();
    x11::SetWorkAreas(list, x11::RectList(c.Gtk), c.Net);
    EXPECT_EQ(list[0].WorkArea, c.Left);
    EXPECT_EQ(list[1].WorkArea, c.Right);
  }
}

}  // namespace
