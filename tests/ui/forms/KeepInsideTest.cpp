// A form is kept where it can be reached: inside a monitor's work area when it
// shows and whenever the monitors change, at its own place where that fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "os/headless/Headless.h"
#include "ui/Forms.h"

namespace {

using os::headless::Headless;

os::Rect At(int x, int y, int w, int h) {
  return {x, y, x + w, y + h};
}

// 640 x 480 with a 24-pixel panel along the bottom.
const std::vector<os::Monitor> kSmall{{"VGA", At(0, 0, 640, 480), At(0, 0, 640, 456), 1}};
// 1280 x 1024 on the left, 1280 x 800 on its right.
const std::vector<os::Monitor> kTwo{{"L", At(0, 0, 1280, 1024), At(0, 0, 1280, 1000), 1},
                                    {"R", At(1280, 0, 1280, 800), At(1280, 0, 1280, 800), 1}};

class KeepInside : public ::testing::Test {
 protected:
  void SetUp() override { Headless().Reset(); }

  // A form of the application's at `place`, its window made but not shown.
  std::unique_ptr<TForm> Form(os::Rect place) {
    auto f = std::make_unique<TForm>(Application);
    f->SetBorderStyle(bsNone);
    f->SetBounds(place.Left, place.Top, place.Width(), place.Height());
    f->Handle();
    return f;
  }
  static os::headless::Window& WindowOf(TForm& f) { return *static_cast<os::headless::Window*>(f.Handle()); }
  static os::Rect Place(TForm& f) { return At(f.Left(), f.Top(), f.Width(), f.Height()); }
};

TEST_F(KeepInside, AFormShowsInsideTheWorkAreaAndExactlyAtItsPlaceWhereThatFits) {
  Headless().SetMonitors(kSmall);
  auto off = Form(At(323, 282, 402, 304));  // the designed place, over the panel and off the screen
  auto fits = Form(At(100, 100, 402, 304));
  Headless().ClearLog();
  fits->Show();
  off->Show();
  EXPECT_EQ(WindowOf(*off).Bounds(), At(238, 152, 402, 304));
  EXPECT_EQ(Place(*off), At(238, 152, 402, 304));
  EXPECT_EQ(WindowOf(*fits).Bounds(), At(100, 100, 402, 304));
  // Moved before it showed, so nothing of it is ever seen at the old place.
  const std::vector<std::string> log = Headless().Log();
  const auto move = std::find(log.begin(), log.end(), "SetBounds #1 238,152 402x304");
  ASSERT_NE(move, log.end()) << Headless().LogText();
  EXPECT_NE(std::find(move, log.end(), "Show #1 1"), log.end()) << Headless().LogText();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& e) { return e.starts_with("SetBounds #2"); }),
            0)
      << Headless().LogText();
}

TEST_F(KeepInside, WhenTheMonitorsChangeAVisibleFormMovesBackInsideAndAHiddenOneWhenItShows) {
  Headless().SetMonitors(kTwo);
  auto shown = Form(At(1600, 300, 402, 304));
  auto hidden = Form(At(1700, 100, 402, 304));
  shown->Show();
  EXPECT_EQ(Place(*shown), At(1600, 300, 402, 304));

  Headless().ChangeMonitors({kTwo[0]});  // the right monitor went away
  EXPECT_EQ(WindowOf(*shown).Bounds(), At(878, 300, 402, 304));
  EXPECT_EQ(Place(*hidden), At(1700, 100, 402, 304));
  hidden->Show();
  EXPECT_EQ(Place(*hidden), At(878, 100, 402, 304));

  // The panel grows: the form moves up from it.
  Headless().ChangeMonitors({{"L", At(0, 0, 1280, 1024), At(0, 0, 1280, 500), 1}});
  EXPECT_EQ(Place(*shown), At(878, 196, 402, 304));
}

TEST_F(KeepInside, NothingMovesWhereTheSystemPlacesTheWindowOrTellsOfNoMonitor) {
  auto form = Form(At(3000, 3000, 402, 304));
  form->Show();  // no monitors known
  EXPECT_EQ(Place(*form), At(3000, 3000, 402, 304));

  form->Hide();
  WindowOf(*form).SetAbilities(0);  // a compositor places it
  Headless().SetMonitors(kSmall);
  form->Show();
  Headless().ChangeMonitors(kTwo);
  EXPECT_EQ(Place(*form), At(3000, 3000, 402, 304));
}

TEST_F(KeepInside, AWindowTheSystemKeepsOnOneMonitorStaysInsideThatOne) {
  Headless().SetMonitors(kTwo);
  auto form = Form(At(100, 100, 402, 304));  // inside the left monitor, but it shows on the right one
  WindowOf(*form).SetMonitorName("R");
  form->Show();
  EXPECT_EQ(Place(*form), At(1280, 100, 402, 304));
}

}  // namespace
