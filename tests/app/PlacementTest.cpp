// Where the user leaves the form, remembered from one start to the next: the
// entry's text, and the program's form on the headless back end with its clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Placement.h"
#include "app/Unit1.h"
#include "os/headless/Headless.h"

namespace {

using os::headless::Headless;

TEST(PlaceEntry, ReadsWhatItWrites) {
  const TFormPlace places[] = {
      {"TFORM1", {443, 372}, ""},
      {"/home/u/forms/cup.txt", {-1920, 0}, ""},
      {"/home/u/a\\b\nc\rd=e", {32767, -32768}, "DP-1"},  // a path may hold any of these
      {"TFORM1", {0, 0}, "HEADLESS-1 \\n"},
  };
  for (const TFormPlace& p : places) {
    const std::string text = FormatPlace(p);
    EXPECT_EQ(ParsePlace(text), p) << text;
  }
  EXPECT_EQ(FormatPlace(places[0]), "key=TFORM1\nx=443\ny=372\n");
  EXPECT_EQ(FormatPlace(places[2]), "key=/home/u/a\\\\b\\nc\\rd=e\nx=32767\ny=-32768\noutput=DP-1\n");
}

TEST(PlaceEntry, AnythingElseIsDamaged) {
  const char* const texts[] = {
      "",
      "key=TFORM1\nx=443\ny=372",  // cut off in the last line
      "key=TFORM1\nx=443\n",
      "key=TFORM1\ny=372\n",
      "x=443\ny=372\n",
      "key=TFORM1\nx=443\ny=372\nx=1\n",
      "key=TFORM1\nkey=TFORM1\nx=443\ny=372\n",
      "key=TFORM1\nx=443\ny=372\noutput=a\noutput=b\n",
      "key=TFORM1\nx=443\ny=372\nwidth=402\n",
      "key=TFORM1\nx=443\ny=372\n\n",
      "key=TFORM1\nx=443\ny=372\nshown\n",
      "key=TFORM1\r\nx=443\r\ny=372\r\n",
      "key=TFORM1\nx=\ny=372\n",
      "key=TFORM1\nx=-\ny=372\n",
      "key=TFORM1\nx=+443\ny=372\n",
      "key=TFORM1\nx= 443\ny=372\n",
      "key=TFORM1\nx=4.5\ny=372\n",
      "key=TFORM1\nx=0x1bb\ny=372\n",
      "key=TFORM1\nx=32768\ny=372\n",
      "key=TFORM1\nx=443\ny=-32769\n",
      "key=TFORM1\nx=99999999999999999999\ny=372\n",
      "key=TF\\ORM1\nx=443\ny=372\n",
      "key=TFORM1\\\nx=443\ny=372\n",
      "KEY=TFORM1\nx=443\ny=372\n",
  };
  for (const char* t : texts) EXPECT_EQ(ParsePlace(t), std::nullopt) << t;
  EXPECT_EQ(ParsePlace(std::string_view("key=TFORM1\nx=4\0\ny=372\n", 22)), std::nullopt);
}

TEST(PlaceEntry, NamesAreFileNamesOfTheKey) {
  const std::string builtIn = PlaceEntryName("TFORM1");
  EXPECT_EQ(builtIn.size(), 6u + 16u);
  EXPECT_EQ(builtIn.rfind("place-", 0), 0u);
  EXPECT_EQ(PlaceEntryName("TFORM1"), builtIn);
  for (const char* key :
       {"/home/u/cup.txt", "/home/u/cup.txt ", "../../etc/passwd", "C:\\Users\\u\\a b.bin"}) {
    const std::string name = PlaceEntryName(key);
    EXPECT_TRUE(os::StateStore::IsName(name)) << name;
    EXPECT_NE(name, builtIn);
  }
  EXPECT_NE(PlaceEntryName("/home/u/cup.txt"), PlaceEntryName("/home/u/cup.txt "));
}

TEST(PlaceEntry, StillShowsOnAMonitorThatItTouchesOrThatHasItsName) {
  const std::vector<os::Monitor> two = {
      {"DP-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1},
      {"HDMI-1", {1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, 1},
  };
  const os::Point size{402, 304};
  const struct {
    TFormPlace Place;
    bool Shows;
  } cases[] = {
      {{"K", {323, 282}, ""}, true},       {{"K", {2500, 500}, ""}, true},  // on the second
      {{"K", {3199, 1023}, ""}, true},                                      // one pixel of it
      {{"K", {-401, -303}, ""}, true},                                      // one pixel of it
      {{"K", {3200, 0}, ""}, false},                                        // just right of both
      {{"K", {-402, 100}, ""}, false},                                      // just left
      {{"K", {2000, 1024}, ""}, false},    // below the second, right of the first
      {{"K", {-5000, -5000}, ""}, false},  // where a monitor was
      {{"K", {100, 100}, "HDMI-1"}, true}, {{"K", {100, 100}, "DP-2"}, false},  // that output is gone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaceOnMonitors(c.Place, size, two), c.Shows) << FormatPlace(c.Place);
    // Where the system tells of no monitors, every place stands.
    EXPECT_TRUE(PlaceOnMonitors(c.Place, size, {}));
  }
}

TEST(PlaceEntry, TheCommandLineAsksForTheDesignedPlace) {
  const struct {
    std::vector<const char*> Args;
    bool Designed;
    std::string Error;
  } cases[] = {
      {{}, false, ""},
      {{"--place", "designed"}, true, ""},
      {{"--place=designed", "--form", "a.txt"}, true, ""},
      {{"--place"}, false, "--place takes one word: designed"},
      {{"--place="}, false, "--place takes one word: designed"},
      {{"--place", "remembered"}, false, "--place takes one word: designed"},
      {{"--place", "designed", "--place=designed"}, true, "--place given twice"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"Project1"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    const TCommandLine got = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(got.Error, c.Error) << argv.size();
    if (c.Error.empty()) {
      EXPECT_EQ(got.DesignedPlace, c.Designed) << argv.size();
    }
  }
}

// The program's start: its form, then the placement, as Project1's main makes them.
class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless().Reset();
    RegisterForm1Classes();
  }
  void TearDown() override {
    placement.reset();
    End();
  }

  // A start with the place remembered in the state store, on these monitors.
  os::headless::Window* Start(std::vector<os::Monitor> monitors = {},
                              unsigned abilities = os::CanPlace | os::CanStack) {
    form = std::make_unique<TForm1>(nullptr);
    form->AfterConstruction();
    window = static_cast<os::headless::Window*>(form->Handle());
    window->SetAbilities(abilities);
    placement = std::make_unique<TPlacement>(Headless(), InstanceKey(""));
    placement->Restore(*form, monitors);
    form->SetPlacement(placement.get());
    return window;
  }
  void End() {
    form.reset();
    placement.reset();  // the program's end: a pending place is written
  }

  // The user drags the form's picture to each point in turn; the system runs the
  // move and reports each step.
  void Drag(std::vector<os::Point> steps) {
    Headless().SetMoveHook([steps](os::headless::Window& w) {
      for (const os::Point p : steps) Headless().InjectMoved(w, p);
    });
    Headless().InjectMouseAt(*window, os::MouseEvent::Down, {200, 150}, os::Button::Left, os::LeftHeld);
    Headless().InjectMouseAt(*window, os::MouseEvent::Up, {200, 150}, os::Button::Left, 0);
    Headless().SetMoveHook(nullptr);
  }

  const std::string& Stored() {
    static const std::string none = "(none)";
    const auto& texts = Headless().State().Texts();
    const auto it = texts.find(PlaceEntryName("TFORM1"));
    return it == texts.end() ? none : it->second;
  }
  void Store(const std::string& text) { Headless().State().Put(PlaceEntryName("TFORM1"), text); }

  std::unique_ptr<TForm1> form;
  std::unique_ptr<TPlacement> placement;
  os::headless::Window* window = nullptr;
};

constexpr os::Rect kDesigned{323, 282, 725, 586};

}  // namespace

TEST_F(PlacementTest, ADragIsWrittenASecondAfterItEndsAndTheNextStartIsThere) {
  auto& h = Headless();
  Start();
  EXPECT_EQ(window->Bounds(), kDesigned);
  Drag({{330, 290}, {400, 350}, {443, 372}});
  EXPECT_EQ(window->Bounds(), (os::Rect{443, 372, 845, 676}));
  EXPECT_EQ(form->Left(), 443);
  h.Advance(TPlacement::kWriteDelayMs - 1);
  EXPECT_EQ(h.State().Writes(), 0);
  h.Advance(1);
  EXPECT_EQ(h.State().Writes(), 1);
  EXPECT_EQ(Stored(), "key=TFORM1\nx=443\ny=372\n");
  h.Advance(10 * TPlacement::kWriteDelayMs);
  EXPECT_EQ(h.State().Writes(), 1);
  End();
  EXPECT_EQ(h.State().Writes(), 1);  // nothing was pending

  // The next start: there before it shows, and shown there.
  h.ClearLog();
  Start();
  EXPECT_EQ(window->Bounds(), (os::Rect{443, 372, 845, 676}));
  EXPECT_FALSE(window->Visible());
  EXPECT_EQ(h.LogText().find("SetBounds #1 323,282"), std::string::npos) << h.LogText();
  form->Show();
  EXPECT_EQ(window->Bounds(), (os::Rect{443, 372, 845, 676}));
  EXPECT_EQ(form->Left(), 443);
  EXPECT_EQ(form->Top(), 372);
}

TEST_F(PlacementTest, MovesComingFasterThanASecondAreWrittenOnceAfterTheLast) {
  auto& h = Headless();
  Start();
  form->Show();
  // A drag that pauses and goes on, as the system reports it move by move.
  Drag({{400, 300}});
  for (int i = 1; i <= 5; ++i) {
    h.Advance(TPlacement::kWriteDelayMs - 100);
    h.InjectMoved(*window, {400 + i, 300 + i});
  }
  EXPECT_EQ(h.State().Writes(), 0);
  h.Advance(TPlacement::kWriteDelayMs);
  EXPECT_EQ(h.State().Writes(), 1);
  EXPECT_EQ(Stored(), "key=TFORM1\nx=405\ny=305\n");

  // A drag back to where it was stored writes nothing new.
  Drag({{500, 500}, {405, 305}});
  h.Advance(TPlacement::kWriteDelayMs);
  EXPECT_EQ(h.State().Writes(), 1);

  // The end of the program writes a place still pending, at once.
  Drag({{10, 20}});
  End();
  EXPECT_EQ(h.State().Writes(), 2);
  EXPECT_EQ(Stored(), "key=TFORM1\nx=10\ny=20\n");
}

TEST_F(PlacementTest, OnlyTheUsersDragsAreRemembered) {
  auto& h = Headless();
  Start();
  form->Show();
  // The window manager puts the window elsewhere (i3 by its frame): not the user's place.
  h.InjectMoved(*window, {325, 300});
  EXPECT_EQ(form->Left(), 325);
  h.Advance(5 * TPlacement::kWriteDelayMs);
  EXPECT_EQ(h.State().Writes(), 0);

  Drag({{600, 400}});
  h.Advance(TPlacement::kWriteDelayMs);
  EXPECT_EQ(h.State().Writes(), 1);
  // The program's own moves (keeping the form on a monitor) are no news, though
  // the system reports them as it does on Windows.
  form->SetBounds(100, 100, form->Width(), form->Height());
  h.InjectMoved(*window, {100, 100});
  h.Advance(5 * TPlacement::kWriteDelayMs);
  End();
  EXPECT_EQ(h.State().Writes(), 1);
  EXPECT_EQ(Stored(), "key=TFORM1\nx=600\ny=400\n");
}

TEST_F(PlacementTest, AMissingDamagedForeignOrUnreadableEntryIsTheDesignedPlaceSilently) {
  auto& h = Headless();
  const struct {
    const char* What;
    std::string Text;  // empty: no entry
    bool Fails = false;
  } cases[] = {
      {"none", ""},
      {"damaged", "key=TFORM1\nx=44"},
      {"absurd", "key=TFORM1\nx=443\ny=999999\n"},
      {"another form's", "key=/home/u/cup.txt\nx=443\ny=372\n"},
      {"binary", std::string(300, '\xFF')},
      {"too long to be ours", "key=TFORM1\nx=443\ny=372\n" + std::string(os::StateStore::kMaxText, '#')},
      {"unreadable", "key=TFORM1\nx=443\ny=372\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    h.Reset();
    if (!c.Text.empty()) Store(c.Text);
    h.State().SetFails(c.Fails);
    testing::internal::CaptureStderr();
    Start();
    form->Show();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(window->Bounds(), kDesigned);
    End();
  }
}

TEST_F(PlacementTest, APlaceNoMonitorShowsAnyMoreIsTheDesignedPlace) {
  const std::vector<os::Monitor> one = {{"DP-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1}};
  const struct {
    const char* What;
    std::string Text;
    os::Rect Bounds;
  } cases[] = {
      {"on the monitor", "key=TFORM1\nx=1000\ny=700\n", {1000, 700, 1402, 1004}},
      {"partly on it (kept inside when it shows)", "key=TFORM1\nx=1800\ny=900\n", {1800, 900, 2202, 1204}},
      {"on a monitor that was right of it", "key=TFORM1\nx=2500\ny=100\n", kDesigned},
      {"on its output", "key=TFORM1\nx=50\ny=60\noutput=DP-1\n", {50, 60, 452, 364}},
      {"on an output that is gone", "key=TFORM1\nx=50\ny=60\noutput=HDMI-1\n", kDesigned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Headless().Reset();
    Store(c.Text);
    Start(one);
    EXPECT_EQ(window->Bounds(), c.Bounds);
    End();
  }
}

TEST_F(PlacementTest, PlaceDesignedForgetsTheRememberedPlace) {
  auto& h = Headless();
  Store("key=TFORM1\nx=443\ny=372\n");
  h.State().Put("place-0000000000000000", "key=other\nx=1\ny=2\n");
  // What main does for --place designed: forget it, and leave the form where it is.
  form = std::make_unique<TForm1>(nullptr);
  form->AfterConstruction();
  window = static_cast<os::headless::Window*>(form->Handle());
  placement = std::make_unique<TPlacement>(h, InstanceKey(""));
  placement->Forget();
  form->SetPlacement(placement.get());
  form->Show();
  EXPECT_EQ(window->Bounds(), kDesigned);
  EXPECT_EQ(Stored(), "(none)");
  EXPECT_EQ(h.State().Texts().size(), 1u);  // another form's stays
  // It is remembered again after the next drag.
  Drag({{600, 400}});
  h.Advance(TPlacement::kWriteDelayMs);
  EXPECT_EQ(Stored(), "key=TFORM1\nx=600\ny=400\n");
}

TEST_F(PlacementTest, NothingIsReadOrWrittenWhereTheSystemPlacesTheWindow) {
  auto& h = Headless();
  Store("key=TFORM1\nx=443\ny=372\n");
  Start({}, /*abilities=*/0);  // an ordinary Wayland window
  EXPECT_EQ(window->Bounds(), kDesigned);
  form->Show();
  Drag({{600, 400}});
  h.Advance(5 * TPlacement::kWriteDelayMs);
  End();
  EXPECT_EQ(h.State().Writes(), 0);
  EXPECT_EQ(Stored(), "key=TFORM1\nx=443\ny=372\n");
}

TEST_F(PlacementTest, AStoreThatCantBeWrittenIsReportedOnce) {
  auto& h = Headless();
  Start();
  form->Show();
  h.State().SetFails(true);
  testing::internal::CaptureStderr();
  Drag({{600, 400}});
  h.Advance(TPlacement::kWriteDelayMs);
  Drag({{700, 400}});
  End();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Project1: can't remember the form's place: state:" + PlaceEntryName("TFORM1") +
                ": the state store is not available\n");
}
