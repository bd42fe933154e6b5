/*
 * Checks the headless platform, which is also os::CurrentPlatform(). It keeps windows, tray icons,
 * timers, images, popups and instance claims in memory, logs each platform call as a line, and
 * lets tests inject mouse, tray and scale events and move a virtual clock with Advance. Recorder
 * collects what the platform delivers. Because Headless() is one shared object, the fixture resets
 * it around every test; ids then start at #1 and logs start empty, which the exact Log comparisons
 * rely on.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "os/headless/Headless.h"

namespace {

using os::headless::Headless;

constexpr os::TrayMouse kLeftDown{os::TrayMouse::Down, os::Button::Left};

// Keeps mouse and tray events and counts scale changes; paint and close requests are ignored.
class Recorder final : public os::WindowListener, public os::TrayListener {
 public:
  void OnMouse(const os::MouseEvent& e) override { Mouse.push_back(e); }
  void OnPaint(os::Rect) override {}
  void OnCloseRequest() override {}
  void OnScaleChanged() override { ++ScaleChanges; }
  void OnTrayMouse(const os::TrayMouse& m) override { Tray.push_back(m); }
  std::vector<os::MouseEvent> Mouse;
  std::vector<os::TrayMouse> Tray;
  int ScaleChanges = 0;
};

class HeadlessPlatform : public ::testing::Test {
 protected:
  void SetUp() override { Headless().Reset(); }
  void TearDown() override { Headless().Reset(); }
  Recorder listener;
};

TEST_F(HeadlessPlatform, IsTheCurrentPlatform) {
  EXPECT_EQ(&os::CurrentPlatform(), &Headless());
}

TEST_F(HeadlessPlatform, TrayFollowsTheShellsRules) {
  auto& p = Headless();
  auto icon = p.CreateTrayIcon(listener);
  // Images are given as pixels, width, height and stride in pixels: this one is 2 by 2, with rows
  // 2 apart.
  uint32_t pixels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x00000000};
  os::TrayIconData d{{pixels, 2, 2, 2}, "Project1"};

  // Before Add the icon is absent, so Modify, Delete and injected tray input are all refused, and
  // each refusal is logged.
  EXPECT_FALSE(icon->Modify(d));
  EXPECT_FALSE(icon->Delete());
  EXPECT_FALSE(p.InjectTray(0, kLeftDown));  // absent: no messages
  EXPECT_TRUE(icon->Add(d));
  EXPECT_FALSE(icon->Add(d));
  pixels[0] = 0;  // the tray keeps its own copy
  ASSERT_EQ(p.TrayIcons().size(), 1u);
  const auto* t = p.TrayIcons()[0];
  EXPECT_TRUE(t->Present());
  EXPECT_EQ(t->Tip(), "Project1");
  EXPECT_EQ(t->ImagePixel(0, 0), 0xFF0000FFu);
  // ImagePixel takes column then row, so (0, 1) is buffer index 1 * 2 + 0 = 2.
  EXPECT_EQ(t->ImagePixel(0, 1), 0xFFFF0000u);
  EXPECT_TRUE(p.InjectTray(*icon, kLeftDown));
  EXPECT_EQ(listener.Tray, std::vector<os::TrayMouse>{kLeftDown});
  EXPECT_TRUE(icon->Modify(d));
  EXPECT_TRUE(icon->Delete());
  EXPECT_FALSE(t->Present());
  // Destroying the icon object removes it from TrayIcons and logs TrayDestroy.
  icon.reset();
  EXPECT_TRUE(p.TrayIcons().empty());
  EXPECT_EQ(p.Log(), (std::vector<std::string>{"TrayCreate #1", "TrayModify refused", "TrayDelete refused",
                                               "TrayAdd ok", "TrayAdd refused", "TrayModify ok",
                                               "TrayDelete ok", "TrayDestroy #1"}));
}

// An icon added before there is a tray host stays wanted and shows when one comes,
// with what it was last given; one deleted meanwhile does not.
TEST_F(HeadlessPlatform, TrayIconsWaitForAHost) {
  auto& p = Headless();
  // With no host, Add still succeeds and marks the icon wanted, but nothing is shown.
  p.SetTrayHost(false);
  auto kept = p.CreateTrayIcon(listener);
  auto dropped = p.CreateTrayIcon(listener);
  uint32_t red = 0xFFFF0000, green = 0xFF00FF00;
  EXPECT_TRUE(kept->Add({{&red, 1, 1, 1}, "first"}));
  EXPECT_FALSE(kept->Add({{&red, 1, 1, 1}, "first"}));  // wanted already
  EXPECT_TRUE(kept->Modify({{&green, 1, 1, 1}, "second"}));
  EXPECT_TRUE(dropped->Add({{&red, 1, 1, 1}, "dropped"}));
  // Deleting withdraws the wish, so this icon must not appear when a host comes.
  EXPECT_TRUE(dropped->Delete());
  const auto* k = p.TrayIcons().at(0);
  const auto* d = p.TrayIcons().at(1);
  EXPECT_TRUE(k->Wanted());
  EXPECT_FALSE(k->Present());
  EXPECT_FALSE(p.InjectTray(*kept, kLeftDown));  // not on screen: no messages

  // A host that arrives shows each wanted icon with the data of its last Modify.
  p.SetTrayHost(true);
  EXPECT_TRUE(k->Present());
  EXPECT_EQ(k->Tip(), "second");
  EXPECT_EQ(k->ImagePixel(0, 0), green);
  EXPECT_FALSE(d->Present());
  EXPECT_TRUE(p.InjectTray(*kept, kLeftDown));

  p.SetTrayHost(false);  // the host goes away and comes back: the icon with it
  EXPECT_FALSE(k->Present());
  EXPECT_TRUE(k->Wanted());
  p.SetTrayHost(true);
  EXPECT_TRUE(k->Present());
}

TEST_F(HeadlessPlatform, TimersFireInTimeOrderOnlyWhenTheClockIsAdvanced) {
  auto& p = Headless();
  std::vector<std::string> fired;
  std::unique_ptr<os::Timer> late;
  // slow repeats every 150 and fast every 100. fast creates late at 200 and destroys itself at
  // 300, so late fires at 250, 300, 350, 400 and 450, and fast never fires at 400.
  auto slow = p.CreateTimer(150, [&] { fired.push_back("slow@" + std::to_string(p.Now())); });
  std::unique_ptr<os::Timer> fast;
  fast = p.CreateTimer(100, [&] {
    fired.push_back("fast@" + std::to_string(p.Now()));
    if (p.Now() == 300) fast.reset();  // destroyed inside its own tick
    if (p.Now() == 200) late = p.CreateTimer(50, [&] { fired.push_back("late@" + std::to_string(p.Now())); });
  });
  // With nothing posted, Run returns; timers fire only from Advance.
  p.Run(nullptr);
  EXPECT_TRUE(fired.empty());
  p.Advance(99);
  EXPECT_TRUE(fired.empty());
  // Timers due together fire in creation order: at 300, slow (#1), then fast (#2), then late (#3).
  p.Advance(351);
  EXPECT_EQ(p.Now(), 450u);
  EXPECT_EQ(fired,
            (std::vector<std::string>{"fast@100", "slow@150", "fast@200", "late@250", "slow@300", "fast@300",
                                      "late@300", "late@350", "late@400", "slow@450", "late@450"}));
  EXPECT_EQ(p.Log(), (std::vector<std::string>{"TimerCreate #1 150", "TimerCreate #2 100", "Run",
                                               "TimerCreate #3 50", "TimerDestroy #2"}));
}

TEST_F(HeadlessPlatform, ShownAndTopmostWindowsComeAbove) {
  auto& p = Headless();
  auto a = p.NewWindow(listener, {0, 0, 1, 1}), b = p.NewWindow(listener, {0, 0, 1, 1}), c = p.NewWindow(listener, {0, 0, 1, 1});
  // Showing brings a window up, and a lower ZIndex means higher, so b, shown later, is above a.
  a->Show(os::ShowMode::Current);
  b->Show(os::ShowMode::Current);
  EXPECT_LT(p.ZIndex(*b), p.ZIndex(*a));
  // With Move and Resize false, only the Z order changes.
  a->Place(os::Placement{.Z = os::ZOrder::Topmost, .Move = false, .Resize = false, .Activate = false});
  c->Show(os::ShowMode::Current);  // comes above b, but not above the topmost a
  // ZOrder lists the top first: the topmost a, then c, then b.
  EXPECT_EQ(p.ZOrder(),
            (std::vector<os::headless::Window*>{p.FindWindow(1), p.FindWindow(3), p.FindWindow(2)}));
  EXPECT_TRUE(p.FindWindow(1)->Topmost());
  // Leaving the topmost band, a stays above c; SetForeground then puts b on top.
  a->Place(os::Placement{.Z = os::ZOrder::NotTopmost, .Move = false, .Resize = false});
  b->SetForeground();
  EXPECT_EQ(p.ZOrder(),
            (std::vector<os::headless::Window*>{p.FindWindow(2), p.FindWindow(1), p.FindWindow(3)}));
  EXPECT_EQ(p.Foreground(), p.FindWindow(2));
  EXPECT_EQ(p.Log()[5], "SetWindowPos #1 -1 0,0,0,0 0x13");
}

TEST_F(HeadlessPlatform, AStoredImageGivesBackWhatWasWrittenWhereItFell) {
  auto image = Headless().StoreImage(4, 3);
  ASSERT_NE(image, nullptr);
  const uint32_t band[] = {1, 2, 3, 4, 5, 6};  // 3 x 2
  // Of the 3-by-2 band put at (2, 2), only 1 and 2 of its first row land, at (2, 2) and (3, 2);
  // its second row falls below the image.
  image->Write({band, 3, 2, 3}, {2, 2});       // only its top-left 2 x 1 falls inside
  // Of 1 and 2 put at (-1, 0), only 2 lands, at (0, 0).
  image->Write({band, 2, 1, 3}, {-1, 0});      // only its second pixel does
  uint32_t out[4 * 3];
  // Rects are left, top, right, bottom, and with stride 4 pixel (x, y) is at y * 4 + x, so the
  // writes show at 0, 10 and 11.
  ASSERT_TRUE(image->Read({0, 0, 4, 3}, out, 4));
  EXPECT_EQ(std::vector<uint32_t>(out, out + 12),
            (std::vector<uint32_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}));
  uint32_t part[2] = {};
  // A 2-by-1 read of (2, 2) and (3, 2) gives 1 and 2.
  ASSERT_TRUE(image->Read({2, 2, 4, 3}, part, 2));
  EXPECT_EQ(part[1], 2u);
  // A rect that reaches past the width is refused, not clipped.
  EXPECT_FALSE(image->Read({3, 0, 5, 1}, part, 2));  // not inside the image
  EXPECT_EQ(Headless().StoreImage(0, 3), nullptr);
}

TEST_F(HeadlessPlatform, PresentedPixelsAndRegionAreTheWindowsScreen) {
  auto& p = Headless();
  auto w = p.NewWindow(listener, {0, 0, 1, 1});
  w->SetBounds({323, 282, 323 + 4, 282 + 3});
  std::vector<uint32_t> buffer(4 * 3, 0xFF112233);
  buffer[1 * 4 + 2] = 0xFFABCDEF;
  // The source starts at buffer pixel (2, 1) with the buffer's stride of 4 and lands at (2, 1), so
  // (2, 1) gets the distinct pixel and (3, 2) a plain one.
  w->Present({buffer.data() + 1 * 4 + 2, 2, 2, 4}, {2, 1});  // the 2 x 2 pixels from (2, 1)
  const os::Rect band[] = {{0, 0, 2, 3}};
  EXPECT_TRUE(w->SetRegion(band));
  const auto* hw = p.FindWindow(1);
  EXPECT_EQ(hw->Pixel(2, 1), 0xFFABCDEFu);
  EXPECT_EQ(hw->Pixel(3, 2), 0xFF112233u);
  EXPECT_EQ(hw->Pixel(0, 0), 0u);  // outside the presented area
  EXPECT_EQ(hw->PresentCount(), 1);
  // Region rects exclude their right edge, so x = 2 lies outside {0, 0, 2, 3}.
  EXPECT_TRUE(hw->InRegion({1, 2}));
  EXPECT_FALSE(hw->InRegion({2, 2}));
  EXPECT_TRUE(p.InjectMouseAt(*w, os::MouseEvent::Down, {1, 2}));
  ASSERT_EQ(listener.Mouse.size(), 1u);
  // The screen point is the window's origin plus the client point: 323 + 1, 282 + 2.
  EXPECT_EQ(listener.Mouse[0].Screen, (os::Point{324, 284}));
  EXPECT_EQ(p.Log(), (std::vector<std::string>{"CreateWindow #1", "SetBounds #1 323,282 4x3",
                                               "Present #1 2,1,4,3", "SetRegion #1 1"}));
}

// A window's scale: its surface and region in device pixels, the rest in units.
TEST_F(HeadlessPlatform, AWindowsScaleMakesItsSurfaceDevicePixels) {
  auto& p = Headless();
  // Applies to windows made afterwards; Reset puts it back to 1.
  p.SetWindowScale(1.5);
  auto w = p.NewWindow(listener, {0, 0, 1, 1});
  w->SetBounds({10, 20, 10 + 5, 20 + 3});
  auto* hw = p.FindWindow(1);
  EXPECT_EQ(w->Scale(), 1.5);
  EXPECT_EQ(w->Bounds(), (os::Rect{10, 20, 15, 23}));
  EXPECT_EQ(hw->DeviceWidth(), 8);  // ToDevice(5): 7.5 rounds up
  // 3 units at 1.5 are 4.5 pixels, which rounds up to 5.
  EXPECT_EQ(hw->DeviceHeight(), 5);
  const std::vector<uint32_t> pixels(8 * 5, 0xFF445566);
  w->Present({pixels.data(), 8, 5, 8}, {0, 0});
  EXPECT_EQ(hw->Pixel(7, 4), 0xFF445566u);
  EXPECT_EQ(hw->Surface().size(), 8u * 5u);
  // Regions are in device pixels, so this keeps the two rightmost pixel columns.
  const os::Rect shape[] = {{6, 0, 8, 5}};
  w->SetRegion(shape);
  EXPECT_TRUE(hw->InRegion({7, 4}));
  EXPECT_FALSE(hw->InRegion({5, 4}));
  EXPECT_EQ(listener.ScaleChanges, 0);

  // Another screen: the surface takes the new size and starts empty; the listener hears of it.
  EXPECT_TRUE(p.InjectScale(*w, 2));
  EXPECT_EQ(listener.ScaleChanges, 1);
  EXPECT_EQ(hw->DeviceWidth(), 10);
  EXPECT_EQ(hw->Surface(), std::vector<uint32_t>(10 * 6, 0));
  // A scale of zero or less is refused, and the listener is not told.
  EXPECT_FALSE(p.InjectScale(*w, 0));
  EXPECT_FALSE(p.InjectScale(*w, -1));
  EXPECT_EQ(listener.ScaleChanges, 1);
  EXPECT_EQ(p.Log(), (std::vector<std::string>{"CreateWindow #1", "SetBounds #1 10,20 5x3",
                                               "Present #1 0,0,8,5", "SetRegion #1 1"}));
  p.Reset();
  EXPECT_EQ(p.NewWindow(listener, {0, 0, 1, 1})->Scale(), 1);
}

// A shape of no rectangles is an empty region: nothing of the window is left, as
// opposed to no region, which leaves all of it.
TEST_F(HeadlessPlatform, AnEmptyShapeLeavesNothingNoShapeLeavesEverything) {
  auto& p = Headless();
  auto w = p.NewWindow(listener, {0, 0, 1, 1});
  w->SetBounds({0, 0, 4, 3});
  const auto* hw = p.FindWindow(1);
  const os::Rect band[] = {{0, 0, 2, 3}};
  struct Case {
    const char* Name;
    std::function<bool()> Apply;
    const char* Logged;
    bool Shaped, InBand, OutsideBand;
  };
  // An empty shape is still a region, with nothing inside; removing the region leaves the window
  // unshaped, with every point inside.
  const Case cases[] = {
      {"band", [&] { return w->SetRegion(band); }, "SetRegion #1 1", true, true, false},
      {"empty", [&] { return w->SetRegion({}); }, "SetRegion #1 0", true, false, false},
      {"removed", [&] { return w->RemoveRegion(); }, "RemoveRegion #1", false, true, true},
      {"empty again", [&] { return w->SetRegion({}); }, "SetRegion #1 0", true, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.Apply()) << c.Name;
    EXPECT_EQ(p.Log().back(), c.Logged) << c.Name;
    EXPECT_EQ(hw->Shaped(), c.Shaped) << c.Name;
    EXPECT_EQ(hw->InRegion({1, 2}), c.InBand) << c.Name;
    EXPECT_EQ(hw->InRegion({3, 2}), c.OutsideBand) << c.Name;
  }
  // While region calls are set to fail, they return false, are logged as refused and leave the
  // shape unchanged.
  p.SetRegionFails(true);
  EXPECT_FALSE(w->RemoveRegion());
  EXPECT_EQ(p.Log().back(), "RemoveRegion #1 refused");
  EXPECT_TRUE(hw->Shaped());  // a refused call changes nothing
}

TEST_F(HeadlessPlatform, PopupMenuAnswersFromTheQueue) {
  auto& p = Headless();
  const os::MenuItem items[] = {
      {"Показать", true, false, 7}, {"-", true, false, 8}, {"Выход", false, false, 9}};
  // Choices are item indices, and each popup takes one; 1 is the separator, which cannot be
  // chosen, so that popup is dismissed with id 0.
  p.ChooseMenuItem(0);
  p.ChooseMenuItem(1);  // a separator can't be chosen
  int ticks = 0;
  auto timer = p.CreateTimer(150, [&] { ++ticks; });
  // The hook runs while each popup is open, so the 150 timer fires once per popup.
  p.SetMenuHook([&](const os::headless::PopupRecord&) { p.Advance(150); });  // the icon animates meanwhile
  EXPECT_EQ(p.PopupMenu(items, nullptr, os::Point{10, 20}), 7u);             // the chosen item's id
  EXPECT_EQ(p.PopupMenu(items, nullptr, os::Point{10, 20}), 0u);
  EXPECT_EQ(p.PopupMenu(items, nullptr, std::nullopt), 0u);  // nothing queued: dismissed
  EXPECT_EQ(ticks, 3);
  ASSERT_EQ(p.Popups().size(), 3u);
  EXPECT_EQ(p.Popups()[0].Items[0].Caption, "Показать");
  // The log gives the chosen index, or -1 when the popup is dismissed; entry 0 is the timer's
  // creation.
  EXPECT_EQ(p.Log()[1], "Popup 3 items at 10,20 -> 0");
  EXPECT_EQ(p.Log()[3], "Popup 3 items at the pointer -> -1");
}

TEST_F(HeadlessPlatform, RunEndsWhenIdleHasNothingMoreToDo) {
  auto& p = Headless();
  p.SetApplicationWindow(true);
  ASSERT_NE(p.ApplicationWindow(), nullptr);
  EXPECT_FALSE(p.ApplicationWindow()->Visible());
  int turns = 0;
  // Run calls idle whenever the queue is empty and returns when idle posts nothing. Turns 1 and 2
  // post a null message and turn 3 does not, so there are three turns.
  p.Run([&] {
    if (++turns < 3) p.ApplicationWindow()->PostNull();  // each wake-up earns one more turn
  });
  EXPECT_EQ(turns, 3);
  p.Run([&] {
    ++turns;
    p.ApplicationWindow()->PostNull();
    // Quit ends Run after this turn even though a message was just posted, giving four turns in
    // all.
    p.Quit();
  });
  EXPECT_EQ(turns, 4);
}

TEST_F(HeadlessPlatform, ASecondClaimOfAKeyRunsTheHoldersHandlerFromTheLoop) {
  auto& p = Headless();
  std::vector<std::string> calls;
  EXPECT_TRUE(p.ClaimInstance("a", [&] { calls.push_back("a"); }));
  EXPECT_TRUE(p.ClaimInstance("b", [&] { calls.push_back("b"); }));
  // Claiming a held key fails and queues the holder's handler, not the claimant's, so these two
  // failed claims queue "a" twice.
  EXPECT_FALSE(p.ClaimInstance("a", [&] { calls.push_back("second a"); }));
  EXPECT_FALSE(p.ClaimInstance("a", [&] { calls.push_back("third a"); }));
  EXPECT_TRUE(calls.empty());  // not from inside the claim: from the holder's loop
  EXPECT_EQ(p.PendingTasks(), 2u);
  int idles = 0;
  // Both queued handlers run before the single idle call.
  p.Run([&] { ++idles; });
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(idles, 1);
  EXPECT_EQ(p.Log(), (std::vector<std::string>{"ClaimInstance a ok", "ClaimInstance b ok",
                                               "ClaimInstance a taken", "ClaimInstance a taken", "Run"}));

  // A handler that quits ends the loop; what is still queued waits for the next Run.
  p.Reset();
  // The first queued handler quits, so Run stops with the second still pending.
  EXPECT_TRUE(p.ClaimInstance("a", [&] { p.Quit(); }));
  EXPECT_FALSE(p.ClaimInstance("a", {}));
  EXPECT_FALSE(p.ClaimInstance("a", {}));
  p.Run({});
  EXPECT_EQ(p.PendingTasks(), 1u);
  p.Reset();
  EXPECT_EQ(p.PendingTasks(), 0u);
  EXPECT_TRUE(p.ClaimInstance("a", {}));  // Reset forgot the holder
}

TEST_F(HeadlessPlatform, ResetDetachesWhatIsStillOwned) {
  auto& p = Headless();
  auto w = p.NewWindow(listener, {0, 0, 1, 1});
  auto icon = p.CreateTrayIcon(listener);
  int ticks = 0;
  auto timer = p.CreateTimer(10, [&] { ++ticks; });
  p.Advance(25);
  p.SetApplicationWindow(true);
  // Reset empties the lists and clock, but w, icon and timer stay alive, detached.
  p.Reset();
  EXPECT_EQ(p.Now(), 0u);
  EXPECT_TRUE(p.Windows().empty());
  EXPECT_TRUE(p.TrayIcons().empty());
  EXPECT_TRUE(p.Timers().empty());
  EXPECT_EQ(p.ApplicationWindow(), nullptr);
  EXPECT_FALSE(static_cast<os::headless::Window&>(*w).Listed());
  p.Advance(100);
  // The old timer fired at 10 and 20 before Reset, and never after.
  EXPECT_EQ(ticks, 2);  // the old timer is gone
  EXPECT_FALSE(p.InjectMouseAt(*w, os::MouseEvent::Move, {}));
  w->Show(os::ShowMode::Current);  // still a working object, just not logged
  EXPECT_TRUE(w->Visible());
  auto fresh = p.NewWindow(listener, {0, 0, 1, 1});
  // Ids restart at 1 after Reset.
  EXPECT_EQ(static_cast<os::headless::Window&>(*fresh).Id(), 1);
  w.reset();
  icon.reset();
  timer.reset();
  // Destroying detached objects touches neither the new window list nor the log.
  EXPECT_EQ(p.Windows().size(), 1u);
  EXPECT_EQ(p.Log(), std::vector<std::string>{"CreateWindow #1"});
}

}  // namespace
