// TCoolTrayIcon on the headless back end: the notification area, the mouse
// messages over the icon, the popup menu, the animation and the main windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/headless/Headless.h"
#include "tray/CoolTrayIcon.h"
#include "ui/Forms.h"

namespace {

// A shorter name for the headless platform. Every test reads its log, trays and timers through it.
os::headless::Platform& Headless() {
  return os::headless::Headless();
}

// A mouse message over the first icon, as the notification area reports it.
bool InjectTray(unsigned message) {
  // The message is turned into the platform's tray mouse record and delivered to the first tray
  // icon. This fails if TrayMouseOf has no record for that message.
  return Headless().InjectTray(0, *TrayMouseOf(message));
}

int WindowId(os::Window* w) {
  // Log lines name windows as "#<id>", and the tests build their expected strings from this id.
  return static_cast<os::headless::Window*>(w)->Id();
}

uint32_t FrameColour(int i) {
  // Each frame gets its own fully opaque colour. Frame 0 is 0xFF203040 and frame 1 is 0xFF406080.
  // Frames 0 to 4 stay below the alpha byte, so the colours never collide.
  return 0xFF000000u | (0x203040u * uint32_t(i + 1));
}

// The stored icon of the main form: 16 x 16 in the standard colours.
void StandardIcon(TIcon& icon) {
  std::vector<uint32_t> px(256);
  // With a width of 16, pixel (x, y) takes palette entry x. ImagePixel(3, 0) is therefore
  // kStandardPalette[3] made opaque.
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | ico::kStandardPalette[i % 16];
  icon.SetPixels(16, 16, px);
}

void AddFrames(TImageList& list, int n) {
  for (int i = 0; i < n; ++i) {
    TBitmap image(16, 16);
    // The bitmap is filled without its alpha byte. The tests still expect FrameColour, opaque,
    // once the frame reaches the icon.
    for (int y = 0; y < 16; ++y) std::fill_n(image.ScanLine(y), 16, FrameColour(i) & 0xFFFFFF);
    list.Add(&image, nullptr);
  }
}

// The set bits are joined with "+" in this fixed order, whatever order they were set in, and an
// empty set gives "none". Shift, Ctrl and the left button give "Shift+Ctrl+Left".
std::string ShiftText(TShiftState s) {
  std::string out;
  const std::pair<TShiftState, const char*> names[] = {
      {ssShift, "Shift"}, {ssAlt, "Alt"},       {ssCtrl, "Ctrl"},    {ssLeft, "Left"},
      {ssRight, "Right"}, {ssMiddle, "Middle"}, {ssDouble, "Double"}};
  for (auto [bit, name] : names)
    if (s & bit) out += (out.empty() ? "" : "+") + std::string(name);
  return out.empty() ? "none" : out;
}

// The tests share one main form, owned by the application; it goes before the
// program ends, as Application->Run leaves things.
class MainFormEnvironment : public ::testing::Environment {
 public:
  // Terminate is asked for first, so Run starts with the application already told to stop and
  // returns to end the program.
  void TearDown() override {
    Application->Terminate();
    Application->Run();
  }
};
// Registering the environment during static initialisation is the only job of this variable.
// Google Test takes ownership of the object passed in.
[[maybe_unused]] ::testing::Environment* const kMainFormEnvironment =
    ::testing::AddGlobalTestEnvironment(new MainFormEnvironment);

// Any button other than left or right is reported as "Middle".
const char* ButtonText(TMouseButton b) {
  return b == mbLeft ? "Left" : b == mbRight ? "Right" : "Middle";
}

class TrayTest : public ::testing::Test {
 protected:
  // The platform is reset for each test, but the application and its main form survive between
  // tests.
  void SetUp() override {
    Headless().Reset();
    RegisterTrayClasses();
    // The main form is created only once, by the first test, and every later test reuses it.
    if (!Application->MainForm()) {
      TForm* form = nullptr;
      Application->CreateForm(form);
    }
    // A window of this test's own, so that its calls are logged.
    Application->MainForm()->DestroyHandle();
    FormWindow = WindowId(Application->MainForm()->Handle());
    Application->SetShowMainForm(true);
    // These values are the "30,40" and "Shift+Ctrl" that appear in the expected events. The shift
    // text also gains the pressed button.
    Headless().SetCursorPos({30, 40});
    Headless().SetKeyShiftState(os::ShiftKey | os::CtrlKey);
    // Each popup that opens adds "popup" to Events, in order with the component's own events.
    Headless().SetMenuHook([this](const os::headless::PopupRecord&) { Events.push_back("popup"); });
    // The log is cleared here, so each test sees only the calls it causes itself.
    Headless().ClearLog();
  }

  // A component as the form reader leaves it: loaded, its icon in the notification area.
  std::unique_ptr<TCoolTrayIcon> LoadedTray() {
    // The icon is set before Loaded, so the first add to the notification area already carries the
    // image. The log of that add is then cleared.
    auto tray = std::make_unique<TCoolTrayIcon>(nullptr);
    StandardIcon(*tray->Icon());
    tray->Loaded();
    Headless().ClearLog();
    return tray;
  }

  // Every event of the component noted in Events.
  void Record(TCoolTrayIcon& tray) {
    // Each mouse handler writes its kind, its button, its shift text and its position, for example
    // "down Left Shift+Ctrl+Left 30,40".
    tray.SetOnMouseDown(TMouseEvent{[this](TObject*, TMouseButton b, TShiftState s, int x, int y) {
                                      Events.push_back("down " + std::string(ButtonText(b)) + " " +
                                                       ShiftText(s) + " " + std::to_string(x) + "," +
                                                       std::to_string(y));
                                    },
                                    {}});
    tray.SetOnMouseUp(TMouseEvent{[this](TObject*, TMouseButton b, TShiftState s, int x, int y) {
                                    Events.push_back("up " + std::string(ButtonText(b)) + " " + ShiftText(s) +
                                                     " " + std::to_string(x) + "," + std::to_string(y));
                                  },
                                  {}});
    tray.SetOnMouseMove(TMouseMoveEvent{[this](TObject*, TShiftState s, int x, int y) {
                                          Events.push_back("move " + ShiftText(s) + " " + std::to_string(x) +
                                                           "," + std::to_string(y));
                                        },
                                        {}});
    tray.SetOnClick(TNotifyEvent{[this](TObject*) { Events.push_back("click"); }, {}});
    tray.SetOnDblClick(TNotifyEvent{[this](TObject*) { Events.push_back("dblclick"); }, {}});
  }

  // PopupMenu1 of the main form: Show, Hide, a line, Exit; each item notes its name.
  void MakeMenu() {
    // Menu holds raw pointers to the items, while Items keeps them alive. Calling MakeMenu again
    // replaces both.
    Menu = std::make_unique<TPopupMenu>(nullptr);
    Items.clear();
    for (const char* caption : {"Показать", "Спрятать", "-", "Выход"}) {
      auto item = std::make_unique<TMenuItem>(nullptr);
      item->SetCaption(caption);
      // The lambda captures the caption pointer, which points at a string literal that lasts for
      // the whole program.
      item->OnClick = TNotifyEvent{[this, caption](TObject*) { Events.push_back(caption); }, {}};
      Menu->Items()->Add(item.get());
      Items.push_back(std::move(item));
    }
  }

  int FormWindow = 0;
  std::vector<std::string> Events;
  std::unique_ptr<TPopupMenu> Menu;
  std::vector<std::unique_ptr<TMenuItem>> Items;
};

// ---------------------------------------------------------------------------
// The notification area

TEST_F(TrayTest, ConstructionPreparesTheRecordAndCallsNoShell) {
  // The component is never loaded, so the single logged call is making its callback window, with
  // no add to the notification area.
  TCoolTrayIcon tray(nullptr);
  const TNotifyIconData& d = tray.NotifyData();
  EXPECT_EQ(d.cbSize, 88u);
  EXPECT_NE(d.Wnd, nullptr);
  EXPECT_EQ(d.uID, 1u);
  EXPECT_EQ(d.uFlags, 7u);
  EXPECT_EQ(d.uCallbackMessage, 0x800u);
  EXPECT_TRUE(tray.Enabled());
  EXPECT_TRUE(tray.IconVisible());
  EXPECT_TRUE(tray.Icon()->Empty());
  EXPECT_EQ(tray.CycleInterval(), 0u);
  EXPECT_FALSE(tray.CycleTimer()->Enabled());
  EXPECT_TRUE(tray.Hooked());
  EXPECT_EQ(Headless().Log(), std::vector<std::string>{"TrayCreate #1"});
}

TEST_F(TrayTest, LoadedAddsTheIconOrDeletesIt) {
  // One pass with the icon wanted and one without. Each pass has a fresh platform and tray, so the
  // two logs don't mix.
  for (bool visible : {true, false}) {
    SCOPED_TRACE(visible);
    Headless().Reset();
    auto tray = std::make_unique<TCoolTrayIcon>(nullptr);
    StandardIcon(*tray->Icon());
    // Setting the property before Loaded already asks for a delete. The refusal it logs is cleared
    // just below.
    if (!visible) tray->SetIconVisible(false);  // refused: the icon was never there
    Headless().ClearLog();
    // Loaded either adds or deletes according to IconVisible, then modifies in both cases. Without
    // an icon present, both the delete and the modify are refused.
    tray->Loaded();
    if (visible)
      EXPECT_EQ(Headless().Log(), (std::vector<std::string>{"TrayAdd ok", "TrayModify ok"}));
    else
      EXPECT_EQ(Headless().Log(), (std::vector<std::string>{"TrayDelete refused", "TrayModify refused"}));
    tray.reset();
  }
}

TEST_F(TrayTest, TheShellGetsTheImageAndTheTooltip) {
  auto tray = LoadedTray();
  os::headless::TrayIcon* icon = Headless().TrayIcons().at(0);
  EXPECT_TRUE(icon->Present());
  EXPECT_EQ(icon->ImageWidth(), 16);
  EXPECT_EQ(icon->ImagePixel(3, 0), 0xFF000000u | ico::kStandardPalette[3]);
  EXPECT_EQ(icon->Tip(), "");
}

// A tray that shows icons at another size asks for the image made for it, later and
// from a copy: the icon's own image may have changed or gone by then.
TEST_F(TrayTest, TheShellCanHaveTheImageAtOtherSizes) {
  auto tray = LoadedTray();
  os::headless::TrayIcon* icon = Headless().TrayIcons().at(0);
  // The image the shell received when the icon was added. The same size must give it back
  // unchanged.
  const std::vector<uint32_t> first = icon->Image();
  EXPECT_EQ(icon->ImageAt(16), first);
  // At another size the image is scaled to a square of that many pixels on a side.
  EXPECT_EQ(icon->ImageAt(48).size(), 48u * 48u);
  TIcon other;
  other.SetPixels(16, 16, std::vector<uint32_t>(256, 0xFF123456u));
  tray->SetIcon(&other);
  // The tray's copy must keep the first colour. At 24 pixels, every pixel still shows 0xFF123456.
  other.SetPixels(16, 16, std::vector<uint32_t>(256, 0xFF000000u));  // what the tray has is its own
  EXPECT_EQ(icon->ImageAt(24), std::vector<uint32_t>(24 * 24, 0xFF123456u));
}

TEST_F(TrayTest, TooltipIsAtMost63CharactersAndNeverHalfACharacter) {
  // Ж is two bytes in UTF-8, so 31 of them fill 62 bytes, and a 32nd would need 64. "a" followed
  // by 31 of them is exactly 63 bytes. The smiley after 59 letters also ends at 63 bytes. After 60
  // letters it would end at 64 and is dropped whole.
  const std::string zhe = "Ж";                   // two bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
  const auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string name, hint;
    bool show;
    std::string tip;
  } cases[] = {
      {"no hint", "", true, ""},
      {"not shown", "Hello", false, ""},
      {"100 characters, not shown", times("a", 100), false, ""},
      {"shown", "Hello", true, "Hello"},
      {"63 characters", times("a", 63), true, times("a", 63)},
      {"100 characters", times("a", 100), true, times("a", 63)},
      {"two-byte characters", times(zhe, 40), true, times(zhe, 31)},
      {"exactly 63 bytes", "a" + times(zhe, 40), true, "a" + times(zhe, 31)},
      {"a character across the limit", times("a", 62) + zhe + "b", true, times("a", 62)},
      {"four bytes that fit", times("a", 59) + smile + "b", true, times("a", 59) + smile},
      {"four bytes that don't", times("a", 60) + smile, true, times("a", 60)},
      {"malformed bytes count one each", times("\xFF", 70), true, times("\xFF", 63)},
  };
  // One tray runs through all the cases, so each tip is written over a longer one from an earlier
  // case.
  auto tray = LoadedTray();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tray->SetHint(c.hint);
    tray->SetShowHint(c.show);
    // The record is rebuilt from Hint and ShowHint. While hiding is set, the tip stays empty
    // whatever the hint is.
    ASSERT_TRUE(tray->PrepareNotifyData());
    const char* tip = tray->NotifyData().szTip;
    EXPECT_EQ(std::string(tip), c.tip);
    // The bytes after the terminator up to the 64-byte end must be zero, so no tail of an earlier,
    // longer tip survives.
    EXPECT_TRUE(std::all_of(tip + c.tip.size(), tip + 64, [](char ch) { return ch == 0; }));
    EXPECT_EQ(Headless().TrayIcons().at(0)->Tip(), c.tip);
    // Only the shell's copy is cut short; the component keeps the full hint.
    EXPECT_EQ(tray->Hint(), c.hint);
  }
}

TEST_F(TrayTest, ChangesWhileTheIconIsAbsentAreRefusedQuietly) {
  TCoolTrayIcon tray(nullptr);
  TIcon icon;
  StandardIcon(icon);
  Headless().ClearLog();
  EXPECT_NO_THROW(tray.SetHint("tip"));
  EXPECT_NO_THROW(tray.SetShowHint(true));
  EXPECT_NO_THROW(tray.SetIcon(&icon));
  // The icon was never added, so each of the three setters and this direct call ask for a modify,
  // and all four are refused without an exception.
  EXPECT_FALSE(tray.ModifyIcon());
  EXPECT_EQ(Headless().Log(), std::vector<std::string>(4, "TrayModify refused"));
  // SetIcon copies the given icon's contents into the component's own icon object.
  EXPECT_EQ(tray.Icon()->SaveToBytes(), icon.SaveToBytes());  // a copy, still its own object
  EXPECT_NE(tray.Icon(), &icon);

  // Adding and deleting each work once. A second call finds nothing to do and returns false.
  EXPECT_TRUE(tray.AddIcon());
  EXPECT_FALSE(tray.AddIcon());  // already there
  EXPECT_TRUE(tray.DeleteIcon());
  EXPECT_FALSE(tray.DeleteIcon());
  // A null icon clears the component's icon instead of being rejected.
  tray.SetIcon(nullptr);
  EXPECT_TRUE(tray.Icon()->Empty());
}

TEST_F(TrayTest, IconVisibleRemovesAndAddsTheIcon) {
  auto tray = LoadedTray();
  tray->SetIconVisible(false);
  EXPECT_FALSE(tray->IconVisible());
  EXPECT_FALSE(Headless().TrayIcons().at(0)->Present());
  tray->SetHint("later");
  tray->SetShowHint(true);
  tray->SetIconVisible(true);
  EXPECT_TRUE(tray->IconVisible());
  // While the icon is hidden, the hint and ShowHint changes are refused. The add that follows
  // carries both the later tip and the image.
  EXPECT_EQ(Headless().Log(), (std::vector<std::string>{"TrayDelete ok", "TrayModify refused",
                                                        "TrayModify refused", "TrayAdd ok"}));
  EXPECT_EQ(Headless().TrayIcons().at(0)->Tip(), "later");
  EXPECT_EQ(Headless().TrayIcons().at(0)->ImageWidth(), 16);
}

TEST_F(TrayTest, DesignPreviewAtRunTimeLeavesIconVisibleAlone) {
  auto tray = LoadedTray();
  tray->SetDesignPreview(false);
  // At run time DesignPreview only removes and adds the shell icon; IconVisible keeps its value.
  EXPECT_TRUE(tray->IconVisible());
  EXPECT_FALSE(Headless().TrayIcons().at(0)->Present());
  tray->SetDesignPreview(true);
  EXPECT_TRUE(tray->IconVisible());
  EXPECT_EQ(Headless().Log(), (std::vector<std::string>{"TrayDelete ok", "TrayAdd ok"}));
}

TEST_F(TrayTest, InDesignModeOnlyThePreviewReachesTheShell) {
  TComponent designer(nullptr);
  designer.SetDesigning(true);
  auto* tray = new TCoolTrayIcon(&designer);
  // With a designing owner the component does not hook the application's messages.
  EXPECT_FALSE(tray->Hooked());
  Headless().ClearLog();
  // In design mode IconVisible and the hint change only the properties. The empty log shows that
  // none of them reached the shell.
  tray->SetIconVisible(false);
  EXPECT_FALSE(tray->IconVisible());
  tray->SetIconVisible(true);
  EXPECT_TRUE(tray->IconVisible());
  tray->SetHint("tip");
  EXPECT_TRUE(Headless().Log().empty()) << Headless().LogText();

  // Only the preview adds the icon. ShowHint then modifies it with the hint set earlier.
  tray->SetDesignPreview(true);
  tray->SetShowHint(true);
  EXPECT_EQ(Headless().TrayIcons().at(0)->Tip(), "tip");
  tray->SetDesignPreview(false);
  tray->SetDesignPreview(true);
  // Turning the preview off deletes the icon and turning it on adds it again, each logged once.
  EXPECT_EQ(Headless().Log(),
            (std::vector<std::string>{"TrayAdd ok", "TrayModify ok", "TrayDelete ok", "TrayAdd ok"}));
  Headless().ClearLog();
  delete tray;  // the preview icon goes with it
  EXPECT_EQ(Headless().Log().at(0), "TrayDelete ok");
}

TEST_F(TrayTest, DestructionRemovesIconWindowTimerAndHook) {
  auto tray = LoadedTray();
  TImageList list(nullptr);
  AddFrames(list, 2);
  tray->SetIconList(&list);
  tray->SetCycleInterval(100);
  tray->SetCycleIcons(true);
  tray->SetMinimizeToTray(true);
  Headless().ClearLog();
  tray.reset();
  // The icon goes first, then the callback window, then the animation timer.
  EXPECT_EQ(Headless().Log(),
            (std::vector<std::string>{"TrayDelete ok", "TrayDestroy #1", "TimerDestroy #1"}));
  // The component had asked to be minimised to the tray. A log that stays at 3 entries shows that
  // no hook was left to add the icon back.
  SendAppMessage(WM_SIZE, SIZE_MINIMIZED, 0);  // nobody hooked any more
  EXPECT_EQ(Headless().Log().size(), 3u);
}

// ---------------------------------------------------------------------------
// Mouse messages over the icon

TEST_F(TrayTest, MouseMessagesBecomeEvents) {
  struct Case {
    std::string name;
    bool enabled, leftPopup;
    std::vector<unsigned> messages;
    std::vector<std::string> events;
  } cases[] = {
      {"move", true, false, {WM_MOUSEMOVE}, {"move Shift+Ctrl 30,40"}},
      {"left down", true, false, {WM_LBUTTONDOWN}, {"down Left Shift+Ctrl+Left 30,40"}},
      {"left down, LeftPopup", true, true, {WM_LBUTTONDOWN}, {"down Left Shift+Ctrl+Left 30,40", "popup"}},
      {"left click",
       true,
       false,
       {WM_LBUTTONDOWN, WM_LBUTTONUP},
       {"down Left Shift+Ctrl+Left 30,40", "click", "up Left Shift+Ctrl+Left 30,40"}},
      {"left up alone", true, false, {WM_LBUTTONUP}, {"up Left Shift+Ctrl+Left 30,40"}},
      {"left double click",
       true,
       false,
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP},
       {"down Left Shift+Ctrl+Left 30,40", "click", "up Left Shift+Ctrl+Left 30,40", "dblclick",
        "up Left Shift+Ctrl+Left 30,40"}},
      {"right down", true, false, {WM_RBUTTONDOWN}, {"down Right Shift+Ctrl+Right 30,40", "popup"}},
      {"right down, LeftPopup", true, true, {WM_RBUTTONDOWN}, {"down Right Shift+Ctrl+Right 30,40", "popup"}},
      {"right up", true, false, {WM_RBUTTONUP}, {"up Right Shift+Ctrl+Right 30,40"}},
      {"right double click", true, false, {WM_RBUTTONDBLCLK}, {}},
      {"middle",
       true,
       false,
       {WM_MBUTTONDOWN, WM_MBUTTONUP},
       {"down Middle Shift+Ctrl+Middle 30,40", "up Middle Shift+Ctrl+Middle 30,40"}},
      {"middle double click", true, false, {WM_MBUTTONDBLCLK}, {}},
      {"other messages", true, false, {0x20A, 0x100, 0}, {}},
      {"disabled", false, false, {0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206, 0x207, 0x208, 0x209}, {}},
      {"disabled, LeftPopup", false, true, {0x201, 0x203, 0x204}, {}},
  };
  // One menu serves every case. A fresh loaded tray per case keeps click state from leaking
  // between cases.
  MakeMenu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Record and the menu are set on this case's own tray, and Events is emptied only after
    // LoadedTray.
    auto tray = LoadedTray();
    Record(*tray);
    tray->SetPopupMenu(Menu.get());
    tray->SetEnabled(c.enabled);
    tray->SetLeftPopup(c.leftPopup);
    Events.clear();
    for (unsigned m : c.messages) {
      // Messages the platform can describe go through the tray as a real mouse record.
      if (TrayMouseOf(m)) {
        ASSERT_TRUE(InjectTray(m));
      } else {  // no mouse message: the platform has no words for it, so straight to the component
        // The first argument is 1, the icon id set at construction, and the raw message is the
        // third.
        TMessage notify{WM_TRAYNOTIFY, 1, static_cast<intptr_t>(m), 0};
        tray->TrayWndProc(notify);
      }
    }
    EXPECT_EQ(Events, c.events);
    // A disabled component must not leave a click waiting from a press it ignored.
    if (!c.enabled) {
      EXPECT_FALSE(tray->ClickPending());
    }
  }
}

TEST_F(TrayTest, TheCallbackWindowAnswersTheSessionEndAndDefaultsTheRest) {
  TCoolTrayIcon tray(nullptr);
  TMessage end{WM_QUERYENDSESSION, 0, 0, 0};
  // The end-of-session query is answered with 1, so the callback window never holds up the session
  // end.
  tray.TrayWndProc(end);
  EXPECT_EQ(end.Result, 1);
  // Any other message goes to the default handling, which here gives 0 even though Result started
  // at 99.
  TMessage other{0x0010, 0, 0, 99};
  tray.TrayWndProc(other);
  EXPECT_EQ(other.Result, 0);
  // A tray notification is handled as mouse input, and its Result is left as it came.
  TMessage notify{WM_TRAYNOTIFY, 1, WM_MOUSEMOVE, 99};
  tray.TrayWndProc(notify);
  EXPECT_EQ(notify.Result, 99);  // not set
}

TEST_F(TrayTest, EventsCarryTheCursorOrTheLastPositionRead) {
  auto tray = LoadedTray();
  Record(*tray);
  Headless().SetKeyShiftState(os::AltKey);
  InjectTray(WM_MOUSEMOVE);
  Headless().SetCursorPos({500, 7});
  InjectTray(WM_MOUSEMOVE);
  // When reading the cursor fails, the event repeats the last position read, 500,7, instead of
  // failing. The shift state stays Alt throughout.
  Headless().SetCursorPosFails(true);
  InjectTray(WM_MOUSEMOVE);
  // Each event carries the cursor at the time it was handled, not a position fixed when the
  // component was made.
  EXPECT_EQ(Events, (std::vector<std::string>{"move Alt 30,40", "move Alt 500,7", "move Alt 500,7"}));
}

TEST_F(TrayTest, LeftDoubleClickRunsTheMenusDefaultItem) {
  struct Case {
    std::string name;
    bool leftPopup, autoPopup, menu;
    std::vector<int> defaults;
    std::vector<std::string> events;
  } cases[] = {
      {"default item", false, true, true, {1}, {"dblclick", "Спрятать"}},
      {"the lowest default wins", false, true, true, {3, 0}, {"dblclick", "Показать"}},
      {"LeftPopup", true, true, true, {1}, {"dblclick"}},
      {"no AutoPopup", false, false, true, {1}, {"dblclick"}},
      {"no default item", false, true, true, {}, {"dblclick"}},
      {"no menu", false, true, false, {}, {"dblclick"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeMenu();
    Menu->SetAutoPopup(c.autoPopup);
    // The default flags are set before LoadedTray, on the same items the menu holds.
    for (int i : c.defaults) Items[size_t(i)]->SetDefault(true);
    auto tray = LoadedTray();
    Record(*tray);
    tray->SetLeftPopup(c.leftPopup);
    if (c.menu) tray->SetPopupMenu(Menu.get());
    Events.clear();
    InjectTray(WM_LBUTTONDBLCLK);
    // The double click always raises dblclick. A default item runs only with no LeftPopup, with
    // AutoPopup, and with a menu. With defaults at indices 3 and 0, index 0 wins.
    EXPECT_EQ(Events, c.events);
  }
}

TEST_F(TrayTest, ADefaultSubItemIsNotSearched) {
  MakeMenu();
  TMenuItem sub(nullptr);
  sub.SetDefault(true);
  sub.OnClick = TNotifyEvent{[this](TObject*) { Events.push_back("sub"); }, {}};
  Items[0]->Add(&sub);
  auto tray = LoadedTray();
  tray->SetPopupMenu(Menu.get());
  InjectTray(WM_LBUTTONDBLCLK);
  // Only the top-level items are searched, so a default deep in Items[0] runs nothing, not even
  // dblclick, since no handler is recorded.
  EXPECT_TRUE(Events.empty());
}

TEST_F(TrayTest, PopupAtCursorOpensAtTheCursorAndWakesTheFormAfterwards) {
  MakeMenu();
  auto tray = LoadedTray();
  tray->SetPopupMenu(Menu.get());
  // The answer is queued before the click, so the popup returns item 1 and its handler runs.
  Headless().ChooseMenuItem(1);
  InjectTray(WM_RBUTTONDOWN);
  // Bringing a window forward first is the Win32 popup's own business, not the component's.
  const std::string form = "#" + std::to_string(FormWindow);
  // The popup opens at the cursor. A null message is then posted to the main form's window.
  EXPECT_EQ(Headless().Log(), (std::vector<std::string>{"Popup 4 items at 30,40 -> 1", "PostNull " + form}));
  EXPECT_EQ(Events, (std::vector<std::string>{"popup", "Спрятать"}));
  EXPECT_EQ(Menu->PopupComponent(), tray.get());
}

TEST_F(TrayTest, PopupAtCursorOpensWhereTheTraySaysOrAtThePointerWhenNothingTells) {
  MakeMenu();
  auto tray = LoadedTray();
  tray->SetPopupMenu(Menu.get());
  // The tray reports 500,7 for this press, and the popup opens there, not at the cursor.
  Headless().InjectTray(0, os::TrayMouse{os::TrayMouse::Down, os::Button::Right, os::Point{500, 7}});
  // With the cursor unreadable and no tray position for a direct call, the menu is asked to open
  // at the pointer. No answer was queued in either popup.
  Headless().SetCursorPosFails(true);
  tray->PopupAtCursor();
  EXPECT_EQ(Headless().Log(),
            (std::vector<std::string>{
                "Popup 4 items at 500,7 -> -1", "PostNull #" + std::to_string(FormWindow),
                "Popup 4 items at the pointer -> -1", "PostNull #" + std::to_string(FormWindow)}));
}

TEST_F(TrayTest, PopupAtCursorDoesNothingWithoutMenuOrAutoPopup) {
  MakeMenu();
  // One setup removes the menu and the other turns AutoPopup off. Either one alone must keep
  // PopupAtCursor silent.
  const std::function<void(TCoolTrayIcon&)> setups[] = {
      [](TCoolTrayIcon& t) { t.SetPopupMenu(nullptr); },
      [this](TCoolTrayIcon&) { Menu->SetAutoPopup(false); },
  };
  for (const auto& setup : setups) {
    auto tray = LoadedTray();
    tray->SetPopupMenu(Menu.get());
    setup(*tray);
    tray->PopupAtCursor();
    EXPECT_TRUE(Headless().Log().empty()) << Headless().LogText();
  }
}

// ---------------------------------------------------------------------------
// The menu, where the tray shows it itself or there is no tray

TEST_F(TrayTest, TheTraysMenuNamesEachItemByAnIdThatNoChangeOfTheMenuReuses) {
  MakeMenu();
  int popups = 0;
  Menu->OnPopup = TNotifyEvent{[&](TObject*) { ++popups; }, {}};
  auto tray = LoadedTray();
  tray->SetPopupMenu(Menu.get());
  std::vector<os::MenuItem> shown;
  // The host asks the tray for its menu as items with ids. The menu's OnPopup runs once while it
  // is built.
  ASSERT_TRUE(Headless().TrayMenu(0, shown));
  EXPECT_EQ(popups, 1);  // built as a popup is built
  ASSERT_EQ(shown.size(), 4u);
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].Caption, Items[i]->Caption());
    // Each item is named by its own Command id, and 0 is never used as an id.
    EXPECT_EQ(shown[i].Id, Items[i]->Command());
    EXPECT_NE(shown[i].Id, 0u);
  }
  // The menu changes after the tray showed it: the first item goes, the second hides.
  Menu->Items()->Remove(Items[0].get());
  Items[1]->SetVisible(false);
  // Old ids of a removed item and a hidden item, id 0, and an id never given out. Only Exit's id
  // still runs anything.
  for (uint32_t id : {shown[0].Id, shown[1].Id, shown[3].Id, 0u, shown[3].Id + 1000})
    Headless().ChooseTrayMenuItem(0, id);
  // Exactly one event, so no id matched another item after the menu changed.
  EXPECT_EQ(Events, (std::vector<std::string>{"Выход"}));  // no stale id ran another item
  EXPECT_EQ(Headless().Popups().size(), 0u);

  // Disabled, the component gives an empty menu and ignores even a valid id.
  tray->SetEnabled(false);  // a disabled component has no menu to give or run
  Events.clear();
  ASSERT_TRUE(Headless().TrayMenu(0, shown));
  EXPECT_TRUE(shown.empty());
  Headless().ChooseTrayMenuItem(0, Items[3]->Command());
  EXPECT_TRUE(Events.empty());
}

TEST_F(TrayTest, OnePopupAtATimeWhileTheTraysOwnMenuStillRuns) {
  MakeMenu();
  auto tray = LoadedTray();
  tray->SetPopupMenu(Menu.get());
  // The hook runs while the first popup is open, so both calls inside it happen during that popup.
  Headless().SetMenuHook([&](const os::headless::PopupRecord&) {
    Events.push_back("popup");
    InjectTray(WM_RBUTTONDOWN);                             // a second click: no second menu on the first
    Headless().ChooseTrayMenuItem(0, Items[3]->Command());  // the host's menu meanwhile
  });
  InjectTray(WM_RBUTTONDOWN);
  // The nested right press opened no second popup. The tray's own menu command still ran while the
  // popup was open.
  EXPECT_EQ(Headless().Popups().size(), 1u);
  EXPECT_EQ(Events, (std::vector<std::string>{"popup", "Выход"}));
  InjectTray(WM_RBUTTONDOWN);  // closed: the next click opens one again
  EXPECT_EQ(Headless().Popups().size(), 2u);
}

TEST_F(TrayTest, ACommandMayDeleteTheIconWhereverItWasChosen) {
  MakeMenu();
  for (bool fromPopup : {false, true}) {
    auto tray = LoadedTray();
    tray->SetPopupMenu(Menu.get());
    // The handler deletes the very component whose menu ran it. The test passes only if nothing
    // touches the tray after the handler returns.
    Items[3]->OnClick = TNotifyEvent{[&](TObject*) { tray.reset(); }, {}};
    if (fromPopup) {
      Headless().ChooseMenuItem(3);
      InjectTray(WM_RBUTTONDOWN);
    } else {
      Headless().ChooseTrayMenuItem(0, Items[3]->Command());
    }
    // Both ways of choosing the command must leave the pointer reset.
    EXPECT_EQ(tray, nullptr) << fromPopup;  // and nothing touched it after (the sanitizers watch)
  }
}

TEST_F(TrayTest, WithoutATrayARightPressOnTheFormOpensTheMenuThere) {
  MakeMenu();
  TCustomForm* form = Application->MainForm();
  auto* tray = new TCoolTrayIcon(form);  // the form offers the menu of its own icon
  StandardIcon(*tray->Icon());
  tray->SetPopupMenu(Menu.get());
  tray->Loaded();
  // Two answers are queued, one for each pass of the loop.
  Headless().ChooseMenuItem(3);
  Headless().ChooseMenuItem(3);
  const os::MouseEvent press{os::MouseEvent::Down, os::Button::Right, os::RightHeld, {5, 6}, {105, 206}};
  const os::MouseEvent release{os::MouseEvent::Up, os::Button::Right, os::RightHeld, {5, 6}, {105, 206}};
  // With a tray host, the form's right press opens nothing. Without one, the press opens the
  // icon's menu.
  for (bool host : {true, false}) {
    Headless().SetTrayHost(host);
    Headless().InjectMouse(*form->Handle(), press);
    Headless().InjectMouse(*form->Handle(), release);
  }
  ASSERT_EQ(Headless().Popups().size(), 1u);  // only while no tray shows the icon
  // The popup opens at the press's second point, not at its first.
  EXPECT_EQ(Headless().Popups()[0].At, (os::Point{105, 206}));
  EXPECT_EQ(Events, (std::vector<std::string>{"popup", "Выход"}));
  EXPECT_EQ(Menu->PopupComponent(), form);  // the control pressed
  delete tray;
  Headless().InjectMouse(*form->Handle(), press);  // the icon gone: no menu, nothing dangling
  EXPECT_EQ(Headless().Popups().size(), 1u);
}

// ---------------------------------------------------------------------------
// Animation

class AnimationTest : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    AddFrames(List, 5);
    Tray = LoadedTray();
    // The checks inside the event run on every tick, so a wrong sender or an empty icon fails the
    // test at that tick.
    Tray->SetOnCycle(TCycleEvent{[this](TObject* sender, int current) {
                                   EXPECT_EQ(sender, Tray.get());
                                   Currents.push_back(current);
                                   // The image has been put into Icon before the event.
                                   ASSERT_FALSE(Tray->Icon()->Empty());
                                   // Pixel 0 of the icon is compared with FrameColour to tell
                                   // which frame was shown.
                                   Shown.push_back(Tray->Icon()->Pixels()[0]);
                                 },
                                 {}});
  }
  // The expected first pixels for the given frame indices, in the same form as Shown.
  std::vector<uint32_t> Frames(std::initializer_list<int> indices) {
    std::vector<uint32_t> out;
    for (int i : indices) out.push_back(FrameColour(i));
    return out;
  }

  TImageList List{nullptr};
  std::unique_ptr<TCoolTrayIcon> Tray;
  std::vector<int> Currents;
  std::vector<uint32_t> Shown;
};

TEST_F(AnimationTest, StepsThroughTheImagesInOrder) {
  Tray->SetIconList(&List);
  Tray->SetCycleIcons(true);
  Tray->SetCycleInterval(150);
  EXPECT_EQ(Headless().Log(), std::vector<std::string>{"TimerCreate #1 150"});
  Headless().Advance(149);
  EXPECT_TRUE(Currents.empty());
  // 1 ms more reaches the first tick at 150 ms. Six more intervals end at 1050 ms, which gives 7
  // ticks.
  Headless().Advance(1 + 6 * 150);
  // The index wraps to 0 after image 4 of the 5.
  EXPECT_EQ(Currents, (std::vector<int>{0, 1, 2, 3, 4, 0, 1}));
  EXPECT_EQ(Shown, Frames({0, 1, 2, 3, 4, 0, 1}));
  EXPECT_EQ(Headless().TrayIcons().at(0)->ImagePixel(5, 5), FrameColour(1));
  // Each tick updates the shell once, so 7 ticks give 7 modifies.
  EXPECT_EQ(std::count(Headless().Log().begin(), Headless().Log().end(), "TrayModify ok"), 7);
}

TEST_F(AnimationTest, NoIntervalNoAnimationUntilOneIsSet) {
  Tray->SetIconList(&List);
  // With the interval still 0, CycleIcons makes no timer. A timer appears only when a nonzero
  // interval comes.
  Tray->SetCycleIcons(true);  // as the reader applies it: before the interval
  Headless().Advance(1000);
  EXPECT_TRUE(Currents.empty());
  // Not even a timer exists while the interval is 0.
  EXPECT_TRUE(Headless().Timers().empty());
  Tray->SetCycleInterval(150);
  Headless().Advance(300);
  EXPECT_EQ(Currents, (std::vector<int>{0, 1}));
}

TEST_F(AnimationTest, SwitchedOffItKeepsTheLastImageAndRestartsAtTheFirst) {
  Tray->SetIconList(&List);
  Tray->SetCycleInterval(100);
  Tray->SetCycleIcons(true);
  // With an interval of 100, 300 ms gives three ticks, showing frames 0, 1 and 2.
  Headless().Advance(300);
  Tray->SetCycleIcons(false);
  Headless().Advance(1000);
  EXPECT_EQ(Currents, (std::vector<int>{0, 1, 2}));
  // Stopping leaves the last frame both in Icon and in the shell.
  EXPECT_EQ(Tray->Icon()->Pixels()[0], FrameColour(2));
  EXPECT_EQ(Headless().TrayIcons().at(0)->ImagePixel(0, 0), FrameColour(2));
  // Turning the animation on again starts from image 0, not from image 3.
  Tray->SetCycleIcons(true);
  Headless().Advance(100);
  EXPECT_EQ(Currents.back(), 0);
}

// With no tray to show the icon in there is nothing to change: no timer runs,
// so the program is not woken. The animation goes on where it was once one comes.
TEST_F(AnimationTest, NoTimerRunsWhileNoTrayShowsTheIcon) {
  Tray->SetIconList(&List);
  Tray->SetCycleInterval(100);
  Tray->SetCycleIcons(true);
  Headless().Advance(200);  // 0, 1
  // With the host gone, the timer is removed at once, not at the next tick.
  Headless().SetTrayHost(false);
  EXPECT_TRUE(Headless().Timers().empty());
  Headless().Advance(1000);
  EXPECT_EQ(Currents, (std::vector<int>{0, 1}));
  // When a host appears, the timer comes back and the count goes on at image 2.
  Headless().SetTrayHost(true);
  Headless().Advance(100);
  EXPECT_EQ(Currents, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Headless().TrayIcons().at(0)->ImagePixel(0, 0), FrameColour(2));

  Tray->SetIconVisible(false);  // deleted: shown nowhere, whatever the host
  EXPECT_TRUE(Headless().Timers().empty());
  Headless().SetTrayHost(false);
  Tray->SetIconVisible(true);  // wanted, but still no host
  EXPECT_TRUE(Headless().Timers().empty());
  Headless().SetTrayHost(true);
  EXPECT_EQ(Headless().Timers().size(), 1u);
}

TEST_F(AnimationTest, WithoutAnImageListNothingHappens) {
  // The icon's pixels are captured to show that no tick without images replaces them.
  const std::vector<uint32_t> before = Tray->Icon()->Pixels();
  Tray->SetCycleInterval(150);
  Tray->SetCycleIcons(true);
  Headless().ClearLog();
  Headless().Advance(1500);
  EXPECT_TRUE(Currents.empty());
  EXPECT_EQ(Tray->Icon()->Pixels(), before);
  // Even with an interval and CycleIcons set, an empty log shows that nothing reached the shell.
  EXPECT_TRUE(Headless().Log().empty());
}

TEST_F(AnimationTest, AFailingTickShowsNothingAndIsRepeated) {
  Tray->SetIconList(&List);
  Tray->SetCycleInterval(100);
  Tray->SetCycleIcons(true);
  Headless().Advance(100);  // image 0
  // The first handler, from SetUp, has already recorded image 0. With this handler, the second
  // entry, image 1, is the one that throws.
  Tray->SetOnCycle(TCycleEvent{[this](TObject*, int current) {
                                 Currents.push_back(current);
                                 // The exception must not escape the timer: it shows on stderr,
                                 // and the next tick tries the same image again.
                                 if (Currents.size() == 2) throw std::runtime_error("cycle failed");
                               },
                               {}});
  Headless().ClearLog();
  // The failure report is caught from stderr, so it can be checked for the exception's text.
  testing::internal::CaptureStderr();
  Headless().Advance(100);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cycle failed"), std::string::npos);
  EXPECT_TRUE(Headless().Log().empty());  // no shell update
  Headless().Advance(100);
  // Image 1 appears twice, because a tick that failed does not move the index on.
  EXPECT_EQ(Currents, (std::vector<int>{0, 1, 1}));
}

TEST_F(AnimationTest, AShrunkListShowsAnEmptyIconAndWraps) {
  Tray->SetIconList(&List);
  Tray->SetCycleInterval(100);
  Tray->SetCycleIcons(true);
  Tray->SetOnCycle(TCycleEvent{[this](TObject*, int current) {
                                 Currents.push_back(current);
                                 Shown.push_back(Tray->Icon()->Empty() ? 0 : Tray->Icon()->Pixels()[0]);
                               },
                               {}});
  // Ticks at 100, 200, 300 and 400 ms show images 0 to 3. The next index is then 4.
  Headless().Advance(400);  // 0..3
  List.Clear();
  AddFrames(List, 2);
  // Index 4 is past the new 2 images, so that tick shows an empty icon. The next ticks wrap to 0
  // and 1.
  Headless().Advance(300);
  EXPECT_EQ(Currents, (std::vector<int>{0, 1, 2, 3, 4, 0, 1}));
  // Shown holds 0 for the empty icon, following the handler above.
  EXPECT_EQ(Shown.at(4), 0u);
  EXPECT_EQ(Headless().TrayIcons().at(0)->ImageWidth(), 16);
  // With no images at all, the index cannot move and stays at 0.
  List.Clear();  // empty: the index stays at 0
  Headless().Advance(300);
  EXPECT_EQ(Tray->CycleIndex(), 0);
}

TEST_F(TrayTest, LetsGoOfAnImageListAndAMenuThatAreFreed) {
  // The list and the menu beside the tray in one form, in another form, and owned by nobody.
  enum Owners { Same, Other, None };
  // The list and the menu are owned by the tray's own form, by another form, or by no component,
  // so each case frees them a different way.
  for (Owners owners : {Same, Other, None}) {
    SCOPED_TRACE(owners);
    TForm form(nullptr), other(nullptr);
    auto* tray = new TCoolTrayIcon(&form);
    tray->Loaded();
    // With no owner, the two objects are freed only by the delete calls below.
    TComponent* theirs = owners == Same ? &form : owners == Other ? &other : nullptr;
    auto* list = new TImageList(theirs);
    AddFrames(*list, 3);
    auto* menu = new TPopupMenu(theirs);
    auto* item = new TMenuItem(menu);
    item->SetCaption("Выход");
    menu->Items()->Add(item);
    tray->SetIconList(list);
    tray->SetPopupMenu(menu);
    tray->SetCycleInterval(100);
    tray->SetCycleIcons(true);
    Headless().Advance(100);
    InjectTray(WM_RBUTTONDOWN);
    ASSERT_EQ(Events, std::vector<std::string>{"popup"});
    EXPECT_EQ(menu->PopupComponent(), tray);

    // Freeing either object clears the component's reference to it, whoever the owner was.
    delete list;
    delete menu;
    EXPECT_EQ(tray->IconList(), nullptr);
    EXPECT_EQ(tray->PopupMenu(), nullptr);
    // Later ticks and clicks must neither use the freed list nor open or search the freed menu.
    Headless().Advance(300);
    InjectTray(WM_RBUTTONDOWN);
    InjectTray(WM_LBUTTONDBLCLK);
    // Only the popup from before the deletes remains, so nothing later raised a popup or ran an
    // item.
    EXPECT_EQ(Events, std::vector<std::string>{"popup"});
    Events.clear();
  }
}

TEST_F(TrayTest, AMenuLetsGoOfTheTrayThatOpenedItWhenTheTrayIsFreed) {
  MakeMenu();
  auto tray = LoadedTray();
  tray->SetPopupMenu(Menu.get());
  InjectTray(WM_RBUTTONDOWN);
  ASSERT_EQ(Menu->PopupComponent(), tray.get());
  tray.reset();
  // The menu's record of which component opened it is cleared when that tray is freed.
  EXPECT_EQ(Menu->PopupComponent(), nullptr);
}

// ---------------------------------------------------------------------------
// The application window and the main form

TEST_F(TrayTest, ShowMainWindowRestoresBothAndShowsWindowedComponentsOnce) {
  Headless().SetApplicationWindow(true);
  const std::string app = "#" + std::to_string(Headless().ApplicationWindow()->Id());
  const std::string form = "#" + std::to_string(FormWindow);
  TCustomForm* main = Application->MainForm();
  // Owned by the form: a visible windowed control owning a hidden one, and a hidden one.
  auto* visible = new TWinControl(main);
  visible->SetParent(main);
  auto* inner = new TWinControl(visible);
  inner->SetParent(main);
  inner->SetVisible(false);
  auto* hidden = new TWinControl(main);
  hidden->SetParent(main);
  hidden->SetVisible(false);

  TCoolTrayIcon tray(nullptr);
  Headless().ClearLog();
  // The first call shows the application window, then the form, then the form's windowed
  // components.
  tray.ShowMainWindow();
  EXPECT_EQ(Headless().Log(), (std::vector<std::string>{"Show " + app + " 9", "Show " + form + " 9",
                                                        "Show " + form + " 10", "Show " + form + " 10"}));
  // The components are shown only on the first call. This flag records that they were.
  EXPECT_TRUE(tray.ComponentsShown());
  Headless().ClearLog();
  // The second call shows just the two windows again.
  tray.ShowMainWindow();
  EXPECT_EQ(Headless().Log(), (std::vector<std::string>{"Show " + app + " 9", "Show " + form + " 9"}));
  EXPECT_TRUE(Headless().ApplicationWindow()->Visible());
  delete hidden;
  delete visible;
}

TEST_F(TrayTest, WithoutAnApplicationWindowOnlyTheFormIsShownAndHidden) {
  TCoolTrayIcon tray(nullptr);
  const std::string form = "#" + std::to_string(FormWindow);
  Headless().ClearLog();
  tray.HideMainWindow();
  tray.ShowMainWindow();
  EXPECT_EQ(Headless().Log(), (std::vector<std::string>{"Show " + form + " 0", "Show " + form + " 9"}));
}

TEST_F(TrayTest, HideMainWindowHidesBoth) {
  Headless().SetApplicationWindow(true);
  const std::string app = "#" + std::to_string(Headless().ApplicationWindow()->Id());
  TCoolTrayIcon tray(nullptr);
  Headless().ClearLog();
  tray.HideMainWindow();
  EXPECT_EQ(Headless().Log(),
            (std::vector<std::string>{"Show " + app + " 0", "Show #" + std::to_string(FormWindow) + " 0"}));
}

TEST_F(TrayTest, MinimisingSendsTheApplicationToTheNotificationArea) {
  Headless().SetApplicationWindow(true);
  const std::string app = "#" + std::to_string(Headless().ApplicationWindow()->Id());
  const std::string form = "#" + std::to_string(FormWindow);
  // A procedure hooked in before the component: it must still see every message.
  std::vector<std::string> seen;
  // This procedure is installed before the component hooks in, and it sets Result to 5. The
  // component must pass each message on, so the 5 comes back.
  const TAppWndProcId before = InstallAppWndProc([&](TMessage& m) {
    seen.push_back(std::to_string(m.Msg) + "/" + std::to_string(m.WParam));
    m.Result = 5;
  });
  struct Case {
    std::string name;
    bool minimizeToTray;
    uintptr_t sizeType;
    std::vector<std::string> log;
  } cases[] = {
      {"minimised", true, SIZE_MINIMIZED, {"Show " + app + " 0", "Show " + form + " 0", "TrayAdd ok"}},
      {"not to the tray", false, SIZE_MINIMIZED, {}},
      {"restored", true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tray = LoadedTray();
    tray->SetIconVisible(false);
    tray->SetMinimizeToTray(c.minimizeToTray);
    Headless().ClearLog();
    seen.clear();
    // Only a minimised size with MinimizeToTray hides both windows and adds the icon. The earlier
    // procedure still answers every message.
    EXPECT_EQ(SendAppMessage(WM_SIZE, c.sizeType, 0), 5);
    EXPECT_EQ(Headless().Log(), c.log);
    // Each message reaches the earlier procedure exactly once, with its size type.
    EXPECT_EQ(seen, std::vector<std::string>{"5/" + std::to_string(c.sizeType)});
    // IconVisible turns true only in the case that added the icon.
    EXPECT_EQ(tray->IconVisible(), c.log.size() == 3);
  }
  RemoveAppWndProc(before);
}

TEST_F(TrayTest, UnhookingLeavesProceduresHookedInLater) {
  std::vector<std::string> seen;
  auto tray = LoadedTray();
  TAppWndProcId later = 0;
  // The lambda captures later by reference, so it reads the id that InstallAppWndProc returns.
  later = InstallAppWndProc([&](TMessage& m) {
    seen.push_back("later");
    // This procedure passes the message on to the procedure installed before it.
    CallOldAppWndProc(later, m);
  });
  tray.reset();
  // After the component unhooks itself, a procedure installed later still receives messages.
  SendAppMessage(WM_NULL, 0, 0);
  EXPECT_EQ(seen, std::vector<std::string>{"later"});
  RemoveAppWndProc(later);
}

TEST_F(TrayTest, AComponentSwitchedToDesignModeStillUnhooksItself) {
  auto tray = LoadedTray();
  tray->SetMinimizeToTray(true);
  tray->SetDesigning(true);
  tray.reset();
  // Design mode was set after the hook was made. The result of 0 shows the component unhooked
  // anyway and was not called once freed.
  EXPECT_EQ(SendAppMessage(WM_SIZE, SIZE_MINIMIZED, 0), 0);  // reaches nothing that is gone
  // Either nothing was logged, or the last entry is not an add by the freed component.
  EXPECT_TRUE(Headless().Log().empty() || Headless().Log().back() != "TrayAdd ok");
}

TEST_F(TrayTest, StartMinimizedHidesTheApplicationAndKeepsTheFormFromShowing) {
  Headless().SetApplicationWindow(true);
  const std::string app = "#" + std::to_string(Headless().ApplicationWindow()->Id());
  auto tray = std::make_unique<TCoolTrayIcon>(nullptr);
  // StartMinimized is set before Loaded, which is where it acts.
  tray->SetStartMinimized(true);
  Headless().ClearLog();
  tray->Loaded();
  // Loaded turns off the application's ShowMainForm, so the main form does not appear at start.
  // The test sets it back below.
  EXPECT_FALSE(Application->ShowMainForm());
  // The icon is added before the application window is hidden, so the program stays reachable from
  // the tray.
  EXPECT_EQ(Headless().Log(),
            (std::vector<std::string>{"TrayAdd ok", "Show " + app + " 0", "TrayModify ok"}));
  Application->SetShowMainForm(true);
}

// ---------------------------------------------------------------------------
// The form stream

// A form of the shape of the main form: the tray component, its menu and its images.
class TTrayForm : public TComponent {
  P1_DECLARE_CLASS()
  explicit TTrayForm(TComponent* AOwner) : TComponent(AOwner) {}
  // Only this root's unparented components are handed to the writer, which streams them as the
  // form's children.
  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override {
    for (int i = 0; i < ComponentCount(); ++i)
      if (!Components(i)->HasParent() && root == this) proc(Components(i));
  }
  void N1Click(TObject*) { Clicks.push_back("N1Click"); }
  void N2Click(TObject*) { Clicks.push_back("N2Click"); }
  void N3Click(TObject*) { Clicks.push_back("N3Click"); }
  std::vector<std::string> Clicks;
};

// The reader binds handler names to these entries. N3 gets N3Click even though the entries are not
// in name order.
P1_CLASS_INFO(TTrayForm, TComponent, nullptr, {}, {
  NotifyMethod<C>("N1Click", &C::N1Click),
  NotifyMethod<C>("N3Click", &C::N3Click),
  NotifyMethod<C>("N2Click", &C::N2Click),
});

TEST_F(TrayTest, FormStreamRoundTrip) {
  TTrayForm form(nullptr);
  form.SetName("Form1");
  auto* tray = new TCoolTrayIcon(&form);
  tray->SetName("CoolTrayIcon1");
  auto* menu = new TPopupMenu(&form);
  menu->SetName("PopupMenu1");
  const char* captions[] = {"Показать", "Спрятать", "-", "Выход"};
  // The separator is named N4 and Exit is named N3, so names are not in menu order.
  const char* names[] = {"N1", "N2", "N4", "N3"};
  const char* handlers[] = {"N1Click", "N2Click", "", "N3Click"};
  for (int i = 0; i < 4; ++i) {
    auto* item = new TMenuItem(&form);
    item->SetName(names[i]);
    item->SetCaption(captions[i]);
    // Each handler carries a method name, which the writer stores and the reader binds back. The
    // separator gets no handler.
    if (*handlers[i]) item->OnClick = TNotifyEvent{[](TObject*) {}, handlers[i]};
    menu->Items()->Add(item);
  }
  auto* list = new TImageList(&form);
  list->SetName("ImageList1");
  AddFrames(*list, 5);
  tray->SetIconList(list);
  tray->SetCycleIcons(true);
  tray->SetCycleInterval(150);
  tray->SetShowHint(false);
  StandardIcon(*tray->Icon());
  tray->SetPopupMenu(menu);
  tray->SetLeftPopup(true);
  tray->SetDesignPosition(88, 80);

  // The writer streams the whole form: the tray, the menu, its items and the image list.
  TMemoryStream written;
  TWriter(written).WriteRootComponent(&form);
  const std::string bytes(written.Bytes().begin(), written.Bytes().end());
  // The tray component's properties, in this order, and none of those at their defaults.
  size_t at = bytes.find("CoolTrayIcon1");
  // Each name is searched for from where the previous one was found, so the names must appear in
  // this order.
  for (const char* name : {"IconList", "CycleIcons", "CycleInterval", "ShowHint", "Icon.Data", "PopupMenu",
                           "LeftPopup", "Left", "Top"}) {
    const size_t next = bytes.find(name, at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next;
  }
  // The menu's own name follows the tray's last properties, so the span from the tray's name to it
  // holds the tray's block.
  const size_t end = bytes.find("PopupMenu1", bytes.find("LeftPopup"));
  const std::string trayPart = bytes.substr(bytes.find("CoolTrayIcon1"), end - bytes.find("CoolTrayIcon1"));
  // Each name is prefixed with its length in bytes, 13 for DesignPreview and 4 for Hint. This
  // matches whole property names, so "Hint" inside "ShowHint" does not count. None of these is
  // written, because each is left at its default.
  for (const char* name : {"\x0D"
                           "DesignPreview",
                           "\x07"
                           "Enabled",
                           "\x04"
                           "Hint",
                           "\x0B"
                           "IconVisible",
                           "\x0E"
                           "StartMinimized",
                           "\x0E"
                           "MinimizeToTray"})
    EXPECT_EQ(trayPart.find(name), std::string::npos) << name;
  // 9 is the length of "Icon.Data", so data points at the value-type byte that follows the name.
  const size_t data = bytes.find("Icon.Data") + 9;
  EXPECT_EQ(uint8_t(bytes[data]), 10);  // binary
  // The two length bytes are little-endian. Together they give the 318 bytes of the icon file.
  EXPECT_EQ(uint8_t(bytes[data + 1]) | uint8_t(bytes[data + 2]) << 8,
            318);  // the icon file, no count before it
  // data + 5 skips the type byte and the four length bytes, so this checks the first four bytes of
  // the icon file itself.
  EXPECT_EQ(bytes.substr(data + 5, 4), std::string("\0\0\1\0", 4));
  EXPECT_NE(bytes.find("Bitmap"), std::string::npos);

  // The platform is reset before reading, so the log below shows only what reading the form
  // caused.
  Headless().Reset();
  {
    TTrayForm read(nullptr);
    written.SetPosition(0);
    TReader(written).ReadRootComponent(&read);
    // The references are resolved by name once the whole form has been read.
    auto* t = dynamic_cast<TCoolTrayIcon*>(read.FindComponent("CoolTrayIcon1"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->IconList(), read.FindComponent("ImageList1"));
    EXPECT_EQ(t->PopupMenu(), read.FindComponent("PopupMenu1"));
    EXPECT_EQ(t->IconList()->Count(), 5);
    // The icon read back has the same 318 bytes as the one written.
    EXPECT_EQ(t->Icon()->SaveToBytes().size(), 318u);
    // Hint/ShowHint were refused while the icon was absent; Loaded added it.
    const auto& log = Headless().Log();
    // Hint and ShowHint were applied before Loaded, so the modify was refused. Loaded then added
    // the icon and started the 150 ms timer.
    EXPECT_NE(std::find(log.begin(), log.end(), "TrayModify refused"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "TrayAdd ok"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "TimerCreate #1 150"), log.end());
    EXPECT_EQ(Headless().TrayIcons().at(0)->ImagePixel(1, 0), 0xFF000000u | ico::kStandardPalette[1]);
    // Written again before the first tick replaces the icon: the same bytes.
    TMemoryStream again;
    TWriter(again).WriteRootComponent(&read);
    // Before the first tick replaces the icon, writing the form again gives the same bytes.
    EXPECT_EQ(again.Bytes(), written.Bytes());
    Headless().Advance(150);
    // The first tick, at 150 ms, puts frame 0 in the icon.
    EXPECT_EQ(Headless().TrayIcons().at(0)->ImagePixel(1, 0), FrameColour(0));
    // A left press opens the menu (LeftPopup); "Exit" runs N3Click.
    Headless().ChooseMenuItem(3);
    // With LeftPopup set, a left press opens the menu. The queued answer 3 runs the handler bound
    // by name.
    InjectTray(WM_LBUTTONDOWN);
    EXPECT_EQ(read.Clicks, std::vector<std::string>{"N3Click"});
  }
  // The form took its components with it, the icon first.
  EXPECT_TRUE(Headless().TrayIcons().empty());
  // Freeing the form also freed the tray's timer.
  EXPECT_TRUE(Headless().Timers().empty());
}

}  // namespace
