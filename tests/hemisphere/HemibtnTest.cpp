// THemisphereButton as a component: construction, property writers, the face hit
// test, press tracking and groups on a form, glyph assignment, the form stream
// and masked painting. Forms run on the headless back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "hemisphere/Hemibtn.h"
#include "os/headless/Headless.h"
#include "tests/hemisphere/MainFormButton.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"

namespace {

// An event bound to a plain callable, with no published method behind it.
template <class E, class F>
E Handler(F f) {
  // Default-constructs the event and stores the callable in its Fn, so a test can attach a lambda
  // that captures fixture state, such as the event log, without any published method.
  E e;
  e.Fn = std::move(f);
  return e;
}

// Reads one pixel as a 32-bit value through the row pointer. x and y are not checked, so callers
// keep them inside the bitmap.
uint32_t Px(const TBitmap& b, int x, int y) {
  return b.ScanLine(y)[x];
}

// Bitmaps of different sizes differ at once. Otherwise every row is compared over Width values, so
// two empty bitmaps of equal size count as the same.
bool Same(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (!std::equal(a.ScanLine(y), a.ScanLine(y) + a.Width(), b.ScanLine(y))) return false;
  return true;
}

// Whether a write regenerated the images of a button that has never been synthesised.
bool Regenerates(const std::function<void(THemisphereButton&)>& write) {
  // A fresh button has an empty ImageMask, as the first test checks. A non-empty mask after the
  // write therefore means the write synthesised the images. Each call uses its own button, so no
  // case sees another case's changes.
  THemisphereButton b(nullptr);
  write(b);
  return !b.ImageMask().Empty();
}

// ---------------------------------------------------------------------------

TEST(HemisphereButton, StartsAsAnUnsynthesised25x25Button) {
  THemisphereButton b(nullptr);
  EXPECT_EQ(b.Width(), 25);
  EXPECT_EQ(b.Height(), 25);
  EXPECT_EQ(b.LastWidth(), -1);
  EXPECT_EQ(b.LastHeight(), -1);
  EXPECT_TRUE(b.ImageOut().Empty());
  EXPECT_TRUE(b.ImageIn().Empty());
  EXPECT_TRUE(b.ImageMask().Empty());
  EXPECT_TRUE(b.Glyph()->Empty());
  EXPECT_EQ(b.BevelWidth(), 2);
  EXPECT_EQ(b.BevelOuter(), hbLowered);
  EXPECT_EQ(b.BevelInner(), hbNone);
  EXPECT_EQ(b.GroupIndex(), 0);
  EXPECT_EQ(b.NumGlyphs(), 1);
  EXPECT_EQ(b.GlyphIndex(), 1);
  EXPECT_FALSE(b.GlyphValid());
  EXPECT_FALSE(b.Down());
  EXPECT_FALSE(b.AllowAllUp());
  EXPECT_TRUE(b.FaceShaded());
  EXPECT_TRUE(b.GlyphShaded());
  EXPECT_FALSE(b.GlyphMapped());
  EXPECT_TRUE(b.GlyphTransparent());
  EXPECT_FALSE(b.FaceTransparent());
  EXPECT_EQ(b.BorderColor(), clGray);
  EXPECT_EQ(b.FaceColor(), clGray);
  EXPECT_EQ(b.BorderStyle(), bsNone);
  EXPECT_EQ(b.AttenControl(), 1.0);
  EXPECT_EQ(b.Caption(), "");
  // The cast selects the base-class Font accessor, so the check compares the button's font object
  // with the one TControl holds.
  EXPECT_NE(b.Font(), static_cast<const TControl&>(b).Font()) << "the button keeps a font of its own";
}

TEST(HemisphereButton, WritersRegenerateOnlyOnARealChange) {
  struct Case {
    const char* What;
    std::function<void(THemisphereButton&)> Write;
    bool Regenerates;
  };
  // Captured by reference in the "Glyph assigned" case, so it must outlive the case table.
  TBitmap strip(64, 16);
  // The expected flags say which writes rebuild the images. Writing the current value does not.
  // BevelWidth 0 and a GlyphIndex outside 1..NumGlyphs do not. Changes made inside the font or
  // glyph objects do not. GroupIndex, AllowAllUp and Enabled do not. Assigning a font or glyph
  // does, even when nothing differs.
  const std::vector<Case> cases = {
      {"first SetBounds", [](auto& b) { b.SetLeft(3); }, true},
      {"AttenControl new", [](auto& b) { b.SetAttenControl(0.5); }, true},
      {"AttenControl same", [](auto& b) { b.SetAttenControl(1.0); }, false},
      {"BevelInner new", [](auto& b) { b.SetBevelInner(hbRaised); }, true},
      {"BevelOuter same", [](auto& b) { b.SetBevelOuter(hbLowered); }, false},
      {"BevelWidth new", [](auto& b) { b.SetBevelWidth(3); }, true},
      {"BevelWidth same", [](auto& b) { b.SetBevelWidth(2); }, false},
      {"BevelWidth 0", [](auto& b) { b.SetBevelWidth(0); }, false},
      {"BorderColor new", [](auto& b) { b.SetBorderColor(clRed); }, true},
      {"BorderStyle new", [](auto& b) { b.SetBorderStyle(bsSingle); }, true},
      {"Caption new", [](auto& b) { b.SetCaption("A"); }, true},
      {"Caption same", [](auto& b) { b.SetCaption(""); }, false},
      {"FaceColor new", [](auto& b) { b.SetFaceColor(clBlue); }, true},
      {"FaceColor same", [](auto& b) { b.SetFaceColor(clGray); }, false},
      {"FaceShaded new", [](auto& b) { b.SetFaceShaded(false); }, true},
      {"FaceTransparent new", [](auto& b) { b.SetFaceTransparent(true); }, true},
      {"Font assigned, even unchanged",
       [](auto& b) {
         // A freshly made font still counts as a change: the assignment itself triggers
         // regeneration, whatever the font holds.
         TFont f;
         b.SetFont(&f);
       },
       true},
      {"Font changed in place", [](auto& b) { b.Font()->SetColor(clRed); }, false},
      {"GlyphIndex above NumGlyphs", [](auto& b) { b.SetGlyphIndex(2); }, false},
      {"GlyphIndex 0", [](auto& b) { b.SetGlyphIndex(0); }, false},
      {"GlyphShaded new", [](auto& b) { b.SetGlyphShaded(false); }, true},
      {"GlyphMapped new", [](auto& b) { b.SetGlyphMapped(true); }, true},
      {"GlyphTransparent new", [](auto& b) { b.SetGlyphTransparent(false); }, true},
      {"NumGlyphs new", [](auto& b) { b.SetNumGlyphs(4); }, true},
      {"Glyph assigned", [&](auto& b) { b.SetGlyph(&strip); }, true},
      {"Glyph nil", [](auto& b) { b.SetGlyph(nullptr); }, true},
      {"Glyph its own object", [](auto& b) { b.SetGlyph(b.Glyph()); }, false},
      {"Glyph drawn into in place", [](auto& b) { b.Glyph()->SetSize(16, 16); }, false},
      {"GroupIndex", [](auto& b) { b.SetGroupIndex(5); }, false},
      {"AllowAllUp", [](auto& b) { b.SetAllowAllUp(true); }, false},
      {"Enabled", [](auto& b) { b.SetEnabled(false); }, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Regenerates(c.Write), c.Regenerates) << c.What;
}

TEST(HemisphereButton, GlyphIndexAndNumGlyphsGuards) {
  THemisphereButton b(nullptr);
  b.SetNumGlyphs(2);
  // NumGlyphs is 2, so index 3 is out of range and the write is dropped.
  b.SetGlyphIndex(3);
  EXPECT_EQ(b.GlyphIndex(), 1) << "above NumGlyphs is ignored";
  b.SetGlyphIndex(2);
  EXPECT_EQ(b.GlyphIndex(), 2);
  // While loading, the range check is off. In the stream GlyphIndex comes before NumGlyphs, so the
  // check would otherwise reject a valid stored index.
  b.BeginLoading();
  b.SetGlyphIndex(3);
  b.Loaded();
  EXPECT_EQ(b.GlyphIndex(), 3) << "accepted while loading";
  // Lowering the count leaves the index at 3, above NumGlyphs. Code that reads GlyphIndex cannot
  // assume it lies in range.
  b.SetNumGlyphs(1);
  EXPECT_EQ(b.GlyphIndex(), 3) << "NumGlyphs does not adjust GlyphIndex";
}

TEST(HemisphereButton, GlyphAssignmentCopiesPixelsAndCountsCells) {
  struct Case {
    int W, H, NumGlyphs;
  };
  // The expected counts are width over height when the width is a whole multiple of it: 64/16
  // gives 4 and 48/16 gives 3. In every other case the count is 1, including 20x16, 16x16 and a
  // zero height.
  for (const Case& c : {Case{64, 16, 4}, Case{20, 16, 1}, Case{16, 0, 1}, Case{48, 16, 3}, Case{16, 16, 1}}) {
    THemisphereButton b(nullptr);
    // Non-default values set first, so the checks below show that assignment resets NumGlyphs and
    // puts GlyphIndex back to 1.
    b.SetNumGlyphs(7);
    b.SetGlyphIndex(5);
    TBitmap source(c.W, c.H);
    // A marked corner pixel makes Same compare real content rather than two blank bitmaps. The
    // mark is skipped when the source has no pixels.
    if (c.W && c.H) source.ScanLine(c.H - 1)[c.W - 1] = 0x123456;
    b.SetGlyph(&source);
    EXPECT_TRUE(b.GlyphValid());
    EXPECT_EQ(b.NumGlyphs(), c.NumGlyphs) << c.W << "x" << c.H;
    EXPECT_EQ(b.GlyphIndex(), 1);
    EXPECT_TRUE(Same(*b.Glyph(), source));
    // The button keeps its own copy, so the caller's bitmap may be changed or freed afterwards.
    EXPECT_NE(b.Glyph(), &source);
  }

  // nil stops using the glyph but keeps its pixels and the cell settings.
  THemisphereButton b(nullptr);
  TBitmap strip(64, 16);
  b.SetGlyph(&strip);
  b.SetGlyphIndex(3);
  b.SetGlyph(nullptr);
  EXPECT_FALSE(b.GlyphValid());
  EXPECT_EQ(b.Glyph()->Width(), 64);
  EXPECT_EQ(b.NumGlyphs(), 4);
  EXPECT_EQ(b.GlyphIndex(), 3);
}

TEST(HemisphereButton, SetBoundsRegeneratesOnlyForANewSize) {
  THemisphereButton b(nullptr);
  // Applies the shared settings that the later checks rely on. Among them is the blue face sampled
  // below.
  MainFormSettings(b);
  b.SetBounds(0, 0, 17, 17);
  EXPECT_EQ(b.LastWidth(), 17);
  // The centre pixel of a 17x17 button, taken while the face is blue.
  const uint32_t blue = Px(b.ImageOut(), 8, 8);
  // Make the stored images stale, as a loaded form's may be.
  b.BeginLoading();
  b.SetFaceColor(clRed);
  b.SetBounds(0, 0, 30, 30);
  b.SetBounds(5, 6, 17, 17);
  b.Loaded();
  EXPECT_EQ(b.LastWidth(), 17) << "loading records the size";
  // 17x17 matches LastWidth and LastHeight, so only the position changes. The stale blue image
  // survives even though FaceColor is now red.
  b.SetBounds(9, 9, 17, 17);
  EXPECT_EQ(Px(b.ImageOut(), 8, 8), blue) << "same size: nothing regenerated";
  // A new width forces regeneration with the red face. Column 9 is the centre of the 18-pixel-wide
  // image.
  b.SetBounds(9, 9, 18, 17);
  EXPECT_EQ(b.ImageOut().Width(), 18);
  EXPECT_NE(Px(b.ImageOut(), 9, 8), blue);
  EXPECT_EQ(b.LastWidth(), 18);
}

TEST(HemisphereButton, FaceHitTestIsExact) {
  struct Case {
    int W, H;
    THemisphereBevel Outer, Inner;
    int Count;
    // A row whose first column is above its last, as in 0,-1, accepts no column at all.
    std::vector<std::tuple<int, int, int>> Rows;  // row, first and last accepted column
  };
  // Count is the number of face pixels over the whole scanned area. The bevels shrink the face:
  // lowered outer plus lowered inner on 8x8 leaves no radius, so nothing is on the face.
  const std::vector<Case> cases = {
      {17,
       17,
       hbRaised,
       hbLowered,
       60,
       {{5, 6, 11}, {12, 6, 11}, {6, 5, 12}, {11, 5, 12}, {4, 0, -1}, {13, 0, -1}}},
      {25, 25, hbLowered, hbNone, 332, {{3, 9, 16}, {12, 3, 22}}},
      {17, 17, hbNone, hbNone, 216, {{0, 0, -1}, {1, 5, 12}, {5, 1, 16}, {12, 1, 16}}},
      {8, 8, hbLowered, hbLowered, 0, {}},  // the face has no radius left
  };
  for (const Case& c : cases) {
    THemisphereButton b(nullptr);
    b.SetBevelOuter(c.Outer);
    b.SetBevelInner(c.Inner);
    b.SetBounds(0, 0, c.W, c.H);
    int count = 0;
    // The scan reaches 3 pixels past every edge, so points outside the control must also be
    // rejected.
    for (int y = -3; y < c.H + 3; ++y)
      for (int x = -3; x < c.W + 3; ++x) count += b.IsInFace(x, y) ? 1 : 0;
    EXPECT_EQ(count, c.Count) << c.W << "x" << c.H;
    for (const auto& [y, first, last] : c.Rows)
      for (int x = -3; x < c.W + 3; ++x)
        EXPECT_EQ(b.IsInFace(x, y), x >= first && x <= last) << c.W << "x" << c.H << " at " << x << "," << y;
    // Applies to every case: no face radius reaches column 0.
    for (int y = 0; y < c.H; ++y) EXPECT_FALSE(b.IsInFace(0, y)) << "column 0 is never on the face";
  }
  // Extents of INT_MAX must still give the right answers: the corner is outside and the centre
  // inside.
  EXPECT_FALSE(hemi::InEllipse(0, 0, INT_MAX, INT_MAX, 0));
  EXPECT_TRUE(hemi::InEllipse(INT_MAX / 2, INT_MAX / 2, INT_MAX, INT_MAX, 0));
}

TEST(HemisphereButton, DownWithoutAParentFailsNamingTheButton) {
  THemisphereButton b(nullptr);
  b.SetName("Lonely");
  // Down needs a parent window. The test expects an Exception whose message names the control by
  // its Name.
  try {
    b.SetDown(true);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Control 'Lonely' has no parent window");
  }
  // SetDown stores the value before it needs the window, so the flag stays set even though the
  // call threw.
  EXPECT_TRUE(b.Down()) << "the value is stored first";
}

// ---------------------------------------------------------------------------
// On a form.

class OnForm : public ::testing::Test {
 protected:
  // Resetting the headless back end clears its windows and log. The classes are registered so that
  // the form stream can create buttons by class name. Loops call SetUp again per case: replacing
  // Form destroys the previous form together with the buttons it owns.
  void SetUp() override {
    os::headless::Headless().Reset();
    RegisterHemisphereClasses();
    // Names restart at HemisphereButton1 for each form, which the stream tests look up by name.
    Count = 0;
    Form = std::make_unique<TForm>(nullptr);
    Form->SetName("Form1");
    Form->SetBounds(0, 0, 120, 60);
    Form->Show();
    Form->PaintDirty();
  }

  // The owner defaults to the form, so the form destroys the button. The bounds are fixed at
  // 17x17, which Click's offset of 8 assumes.
  THemisphereButton* Add(int left, int top, int group = 0, TComponent* owner = nullptr) {
    auto* b = new THemisphereButton(owner ? owner : Form.get());
    b->SetName("HemisphereButton" + std::to_string(++Count));
    b->SetParent(Form.get());
    MainFormSettings(*b);
    b->SetGroupIndex(group);
    b->SetBounds(left, top, 17, 17);
    return b;
  }

  // What the form's window shows now.
  uint32_t Screen(int x, int y) const { return os::headless::Headless().Windows().at(0)->Pixel(x, y); }
  // Copies the window's top-left area, sized to the bitmap, pixel by pixel.
  void Grab(TBitmap& into) const {
    for (int y = 0; y < into.Height(); ++y)
      for (int x = 0; x < into.Width(); ++x) into.ScanLine(y)[x] = Screen(x, y);
  }

  void Mouse(os::MouseEvent::Kind what, int x, int y, os::Button btn = os::Button::Left, unsigned shift = 0) {
    // The pressed button is added to the shift state, as a held button would appear during a
    // press.
    const unsigned held = btn == os::Button::Left ? ssLeft : btn == os::Button::Right ? ssRight : ssMiddle;
    os::headless::Headless().InjectMouseAt(*Form->Handle(), what, {x, y}, btn, shift | held);
  }
  // A left click at the centre of a button's face.
  void Click(THemisphereButton* b) {
    // 8 is the centre pixel of a 17-pixel button, well inside the round face.
    Mouse(os::MouseEvent::Down, b->Left() + 8, b->Top() + 8);
    Mouse(os::MouseEvent::Up, b->Left() + 8, b->Top() + 8);
  }

  // Turns each event into a string in arrival order. The Click entry records whether the button
  // was down when Click ran, and whether the sender was the button itself.
  void Record(THemisphereButton* b) {
    b->SetOnMouseDown(Handler<TMouseEvent>([this](TObject*, TMouseButton btn, TShiftState s, int, int) {
      Events.push_back(std::string("MouseDown") + (btn == mbRight ? " right" : "") +
                       (s & ssDouble ? " double" : ""));
    }));
    b->SetOnMouseUp(Handler<TMouseEvent>(
        [this](TObject*, TMouseButton, TShiftState, int, int) { Events.push_back("MouseUp"); }));
    b->SetOnMouseMove(
        Handler<TMouseMoveEvent>([this](TObject*, TShiftState, int, int) { Events.push_back("MouseMove"); }));
    b->SetOnClick(Handler<TNotifyEvent>([this, b](TObject* s) {
      Events.push_back(std::string("Click") + (b->Down() ? " down" : " up") +
                       (s == b ? "" : " other sender"));
    }));
    b->SetOnDblClick(Handler<TNotifyEvent>([this](TObject*) { Events.push_back("DblClick"); }));
  }

  std::unique_ptr<TForm> Form;
  std::vector<std::string> Events;
  int Count = 0;
};

TEST_F(OnForm, PressSequences) {
  using K = os::MouseEvent::Kind;
  struct Step {
    K Kind;
    // Each step injects one mouse event. DownAfter is the Down value the button must show right
    // after that step.
    int X, Y;  // form coordinates; the button covers 10..26
    os::Button Btn = os::Button::Left;
    unsigned Shift = 0;
    bool DownAfter = false;
  };
  struct Case {
    const char* Name;
    bool Enabled;
    std::vector<Step> Steps;
    std::vector<std::string> Events;
  };
  const auto L = os::Button::Left, R = os::Button::Right;
  // Click fires on release inside the face, before MouseUp, while Down is still true. In "leave
  // and come back", leaving the face lifts the button and returning presses it again. 11,11 lies
  // inside the button's square but off its round face, so the press is not reported at all. A
  // disabled button reports only MouseUp. A press carrying ssDouble adds DblClick before its
  // Click.
  const std::vector<Case> cases = {
      {"click",
       true,
       {{K::Down, 18, 18, L, 0, true}, {K::Up, 18, 18, L, 0, false}},
       {"MouseDown", "Click down", "MouseUp"}},
      {"press, leave, release outside",
       true,
       {{K::Down, 18, 18, L, 0, true}, {K::Move, 40, 40, L, 0, false}, {K::Up, 40, 40, L, 0, false}},
       {"MouseDown", "MouseMove", "MouseUp"}},
      {"leave and come back",
       true,
       {{K::Down, 18, 18, L, 0, true},
        {K::Move, 11, 11, L, 0, false},
        {K::Move, 17, 17, L, 0, true},
        {K::Up, 17, 17, L, 0, false}},
       {"MouseDown", "MouseMove", "MouseMove", "Click down", "MouseUp"}},
      {"right button",
       true,
       {{K::Down, 18, 18, R, 0, false}, {K::Up, 18, 18, R, 0, false}},
       {"MouseDown right", "MouseUp"}},
      {"in the square, off the face",
       true,
       {{K::Down, 11, 11, L, 0, false}, {K::Move, 18, 18, L, 0, false}, {K::Up, 18, 18, L, 0, false}},
       {"MouseMove", "MouseUp"}},
      {"disabled", false, {{K::Down, 18, 18, L, 0, false}, {K::Up, 18, 18, L, 0, false}}, {"MouseUp"}},
      {"double click",
       true,
       {{K::Down, 18, 18, L, 0, true},
        {K::Up, 18, 18, L, 0, false},
        {K::Down, 18, 18, L, ssDouble, true},
        {K::Up, 18, 18, L, 0, false}},
       {"MouseDown", "Click down", "MouseUp", "MouseDown double", "DblClick", "Click down", "MouseUp"}},
  };
  for (const Case& c : cases) {
    // A fresh form and button for every case, so no state carries over.
    SetUp();
    Events.clear();
    THemisphereButton* b = Add(10, 10);
    b->SetEnabled(c.Enabled);
    Record(b);
    for (size_t i = 0; i < c.Steps.size(); ++i) {
      const Step& s = c.Steps[i];
      Mouse(s.Kind, s.X, s.Y, s.Btn, s.Shift);
      EXPECT_EQ(b->Down(), s.DownAfter) << c.Name << ", step " << i;
    }
    EXPECT_EQ(Events, c.Events) << c.Name;
    // Every sequence must end with tracking released, whatever path the mouse took.
    EXPECT_FALSE(b->Tracking()) << c.Name;
  }
}

TEST_F(OnForm, PressShowsThePressedLookAtOnce) {
  THemisphereButton* b = Add(10, 10);
  // Clearing the log first leaves only what the press itself sends to the screen.
  os::headless::Headless().ClearLog();
  Mouse(os::MouseEvent::Down, 18, 18);
  // One present for the button's rectangle, with right and bottom exclusive: 10+17 gives 27. The
  // pressed face shows without waiting for a form paint.
  EXPECT_EQ(os::headless::Headless().Log(), std::vector<std::string>{"Present #1 10,10,27,27"});
  EXPECT_EQ(Screen(18, 18), Px(b->ImageIn(), 8, 8));
  Mouse(os::MouseEvent::Up, 18, 18);
  EXPECT_EQ(Screen(18, 18), Px(b->ImageOut(), 8, 8));
}

TEST_F(OnForm, GroupsAndAllowAllUp) {
  struct Case {
    const char* Name;
    bool AllowAllUp;
    std::vector<int> Clicks;  // indices of the grouped buttons
    std::vector<bool> Down;   // the three grouped buttons afterwards
  };
  // Without AllowAllUp, clicking the down button leaves it down. With AllowAllUp it goes up. In
  // both modes, pressing one group member lifts the others.
  const std::vector<Case> cases = {
      {"first click", false, {0}, {true, false, false}},
      {"another button takes over", false, {0, 1}, {false, true, false}},
      {"the down button stays down", false, {1, 1}, {false, true, false}},
      {"AllowAllUp lets it go up", true, {1, 1}, {false, false, false}},
      {"AllowAllUp still exclusive", true, {2, 0}, {true, false, false}},
  };
  for (const Case& c : cases) {
    SetUp();
    Events.clear();
    std::vector<THemisphereButton*> group = {Add(0, 0, 1), Add(20, 0, 1), Add(40, 0, 1)};
    // A button down in group 2 shows that group rules stay inside one GroupIndex.
    THemisphereButton* other = Add(60, 0, 2);
    other->SetDown(true);
    // Set on one member only. The cases rely on AllowAllUp being shared across the group, as the
    // AllowAllUp sharing test checks.
    group[0]->SetAllowAllUp(c.AllowAllUp);
    int clicks = 0;
    // Every click fires OnClick, including one that leaves the button unchanged, so clicks equals
    // the number of clicks made.
    for (THemisphereButton* b : group) b->SetOnClick(Handler<TNotifyEvent>([&](TObject*) { ++clicks; }));
    for (int i : c.Clicks) Click(group[size_t(i)]);
    for (size_t i = 0; i < group.size(); ++i)
      EXPECT_EQ(group[i]->Down(), c.Down[i]) << c.Name << ", button " << i;
    EXPECT_TRUE(other->Down()) << c.Name << ": another group is left alone";
    EXPECT_EQ(clicks, int(c.Clicks.size())) << c.Name;
  }
}

TEST_F(OnForm, DownButtonOfAnExclusiveGroupIgnoresTheMoves) {
  THemisphereButton* b = Add(10, 10, 1);
  // Group 1 without AllowAllUp: after this click the button is the group's down member.
  Click(b);
  ASSERT_TRUE(b->Down());
  // Pressing again and dragging off the face must not lift it, unlike an ungrouped button, which
  // leaves tracking down on leaving.
  Mouse(os::MouseEvent::Down, 18, 18);
  Mouse(os::MouseEvent::Move, 50, 50);
  EXPECT_TRUE(b->Down());
  Mouse(os::MouseEvent::Up, 50, 50);
  EXPECT_TRUE(b->Down());
}

TEST_F(OnForm, DownWrittenByCodeAppliesNoGroupRule) {
  THemisphereButton* a = Add(0, 0, 1);
  THemisphereButton* b = Add(20, 0, 1);
  Click(a);
  // Writing Down from code leaves two members of one group down together. Only mouse presses
  // release the other members.
  b->SetDown(true);
  EXPECT_TRUE(a->Down());
  EXPECT_TRUE(b->Down());
}

TEST_F(OnForm, AllowAllUpIsSharedByTheGroup) {
  struct Case {
    const char* Name;
    int Group;
    bool Loading;
    // Sharing needs a non-zero GroupIndex, and it is skipped while loading. There each streamed
    // button carries its own stored value.
    std::vector<bool> Expected;  // a, b (same group as a), c (group 9)
  };
  for (const Case& c :
       {Case{"grouped", 1, false, {true, true, false}}, Case{"ungrouped", 0, false, {true, false, false}},
        Case{"loading", 1, true, {true, false, false}}}) {
    SetUp();
    THemisphereButton* a = Add(0, 0, c.Group);
    THemisphereButton* b = Add(20, 0, c.Group);
    THemisphereButton* other = Add(40, 0, 9);
    if (c.Loading) a->BeginLoading();
    a->SetAllowAllUp(true);
    if (c.Loading) a->Loaded();
    EXPECT_EQ((std::vector<bool>{a->AllowAllUp(), b->AllowAllUp(), other->AllowAllUp()}), c.Expected)
        << c.Name;
  }
}

TEST_F(OnForm, GroupedButtonWithoutOwnerIsAlone) {
  THemisphereButton* owned = Add(0, 0, 1);
  Click(owned);
  // A button without an owner does not reach the owned button's group, by these expectations. It
  // neither lifts that button nor shares its AllowAllUp.
  auto* loner = new THemisphereButton(nullptr);  // the form destroys it as its control
  loner->SetParent(Form.get());
  MainFormSettings(*loner);
  loner->SetGroupIndex(1);
  loner->SetBounds(40, 0, 17, 17);
  loner->SetAllowAllUp(true);
  Click(loner);
  EXPECT_TRUE(loner->Down());
  EXPECT_TRUE(owned->Down());
  EXPECT_FALSE(owned->AllowAllUp());
  // Its own AllowAllUp still applies, so a second click lifts it.
  Click(loner);
  EXPECT_FALSE(loner->Down());
}

TEST_F(OnForm, PaintCompositesThroughTheMaskOnly) {
  // What lies under the button is a picture the form paints before it.
  const auto pattern = [](int x, int y) { return uint32_t((x * 37 + y * 101) & 0xFFFFFF) ^ 0x5A3C96; };
  TBitmap under(120, 60);
  for (int y = 0; y < under.Height(); ++y)
    for (int x = 0; x < under.Width(); ++x) under.ScanLine(y)[x] = pattern(x, y);
  // Created and parented before the button, so the picture lies beneath it and fills the whole
  // form.
  auto* picture = new TImage(Form.get());
  picture->SetParent(Form.get());
  picture->SetBounds(0, 0, 120, 60);
  picture->Picture()->SetGraphic(&under);
  THemisphereButton* b = Add(30, 20);
  Form->PaintDirty();
  TBitmap buffer(120, 60);
  ASSERT_EQ(buffer.Width(), 120);

  // Up, down and up again, so both images are checked and the return to the raised look as well.
  for (bool down : {false, true, false}) {
    if (down != b->Down()) b->SetDown(down);  // repaints at once
    // Repainting over its own output must give the same pixels: only the masked pixels are
    // written, never blended with what was there.
    b->Repaint();                             // and once more over itself: the same result
    Grab(buffer);
    const TBitmap& image = down ? b->ImageIn() : b->ImageOut();
    for (int y = 0; y < buffer.Height(); ++y)
      for (int x = 0; x < buffer.Width(); ++x) {
        // Coordinates relative to the button, which sits at 30,20.
        const int u = x - 30, v = y - 20;
        // Mask value 0 marks a pixel that takes the button's image. Every other pixel must still
        // show the picture.
        const bool inside = u >= 0 && v >= 0 && u < 17 && v < 17 && Px(b->ImageMask(), u, v) == 0;
        ASSERT_EQ(Px(buffer, x, y), inside ? Px(image, u, v) : pattern(x, y))
            << down << " at " << x << "," << y;
      }
  }

  // A mask smaller than the control paints only its own area, at the top left.
  b->BeginLoading();
  b->SetBounds(30, 20, 40, 30);
  b->Loaded();
  b->Repaint();
  Grab(buffer);
  EXPECT_EQ(Px(buffer, 38, 28), Px(b->ImageOut(), 8, 8));
  // Outside the 17x17 area from the control's top-left corner, the picture must show through
  // unchanged.
  for (int y = 20; y < 50; ++y)
    for (int x = 30; x < 70; ++x)
      if (x >= 47 || y >= 37) {
        ASSERT_EQ(Px(buffer, x, y), pattern(x, y)) << x << "," << y;
      }
}

// ---------------------------------------------------------------------------
// The form stream.

std::vector<std::string> PropertyNamesInOrder(const std::vector<uint8_t>& stream,
                                              const std::vector<std::string>& names) {
  std::vector<std::pair<size_t, std::string>> found;
  const std::string bytes(stream.begin(), stream.end());
  for (const std::string& n : names) {
    // Names are stored with a one-byte length in front. The key "\x05Glyph" therefore matches a
    // separate Glyph property and never the tail of ImageGlyph. Only the first occurrence of each
    // name counts, and found names are returned ordered by that offset.
    const std::string key = std::string(1, char(n.size())) + n;
    const size_t at = bytes.find(key);
    if (at != std::string::npos) found.emplace_back(at, n);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

// The value that follows a property name.
const uint8_t* ValueOf(const std::vector<uint8_t>& stream, const std::string& name) {
  const std::string bytes(stream.begin(), stream.end());
  const size_t at = bytes.find(std::string(1, char(name.size())) + name);
  // Points at the value's type tag, the byte just after the name. Returns nullptr when the name
  // does not occur.
  return at == std::string::npos ? nullptr : stream.data() + at + 1 + name.size();
}

int32_t BlockSize(const uint8_t* value) {
  int32_t n;
  // The four bytes after the one-byte type tag hold the block length, read in host byte order.
  std::memcpy(&n, value + 1, 4);
  return n;
}

class FormStream : public OnForm {
 protected:
  // Serialises the whole form, with the buttons it owns, into memory.
  std::vector<uint8_t> Write() {
    TMemoryStream s;
    TWriter(s).WriteRootComponent(Form.get());
    return s.Bytes();
  }
  std::unique_ptr<TForm> Read(const std::vector<uint8_t>& bytes) {
    auto form = std::make_unique<TForm>(nullptr);
    TMemoryStream s(bytes);
    // Reads into a new form, so the loaded controls are separate objects from the written ones.
    TReader(s).ReadRootComponent(form.get());
    return form;
  }
};

TEST_F(FormStream, ButtonRoundTripsWithAndWithoutGlyph) {
  for (bool withGlyph : {false, true}) {
    SetUp();
    THemisphereButton* b = Add(64, 20);
    TBitmap strip(48, 16);
    strip.ScanLine(4)[20] = 0x00FF00;
    if (withGlyph) {
      b->SetGlyph(&strip);
      b->SetGlyphIndex(3);
    }
    const std::vector<uint8_t> bytes = Write();

    const std::vector<std::string> expected =
        withGlyph ? std::vector<std::string>{"AllowAllUp",  "AttenControl", "BevelInner",       "BevelOuter",
                                             "BevelWidth",  "BorderColor",  "BorderStyle",      "Down",
                                             "FaceColor",   "FaceShaded",   "FaceTransparent",  "GlyphIndex",
                                             "GlyphShaded", "GlyphMapped",  "GlyphTransparent", "GroupIndex",
                                             "NumGlyphs",   "GlyphValid",   "ImageOut",         "ImageIn",
                                             "ImageMask",   "ImageGlyph"}
                  : std::vector<std::string>{"AllowAllUp",  "AttenControl", "BevelInner",       "BevelOuter",
                                             "BevelWidth",  "BorderColor",  "BorderStyle",      "Down",
                                             "FaceColor",   "FaceShaded",   "FaceTransparent",  "GlyphIndex",
                                             "GlyphShaded", "GlyphMapped",  "GlyphTransparent", "GroupIndex",
                                             "NumGlyphs",   "GlyphValid",   "ImageOut",         "ImageIn",
                                             "ImageMask"};
    std::vector<std::string> names = expected;
    // ImageGlyph without a glyph, and Glyph always, are searched for only to show they are absent:
    // the expected lists leave them out.
    if (!withGlyph) names.push_back("ImageGlyph");
    names.push_back("Glyph");
    EXPECT_EQ(PropertyNamesInOrder(bytes, names), expected) << withGlyph;
    const uint8_t* atten = ValueOf(bytes, "AttenControl");
    ASSERT_TRUE(atten);
    // AttenControl 1.0 is written as the small integer 1, not as a floating-point value.
    EXPECT_EQ(atten[0], uint8_t(TValueType::vaInt8));
    EXPECT_EQ(atten[1], 1);
    EXPECT_EQ(ValueOf(bytes, "GlyphValid")[0], withGlyph ? 9 : 8);
    for (const char* image : {"ImageOut", "ImageIn", "ImageMask"}) {
      const uint8_t* v = ValueOf(bytes, image);
      EXPECT_EQ(v[0], uint8_t(TValueType::vaBinary));
      EXPECT_EQ(BlockSize(v), 1210) << image;  // 54 bytes of headers, 17 rows of 68
      // The block starts after the tag byte and the 4-byte length, with the bitmap file signature.
      EXPECT_EQ(std::memcmp(v + 5, "BM", 2), 0) << image;
    }

    auto loaded = Read(bytes);
    auto* c = dynamic_cast<THemisphereButton*>(loaded->FindComponent("HemisphereButton1"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Parent(), loaded.get());
    // Raised outer, lowered inner, blue face and active-caption border come from MainFormSettings,
    // which the stream carried over.
    EXPECT_EQ(c->BevelOuter(), hbRaised);
    EXPECT_EQ(c->BevelInner(), hbLowered);
    EXPECT_EQ(c->FaceColor(), clBlue);
    EXPECT_EQ(c->BorderColor(), clActiveCaption);
    EXPECT_EQ(c->AttenControl(), 1.0);
    EXPECT_EQ(c->LastWidth(), 17);
    EXPECT_TRUE(Same(c->ImageOut(), b->ImageOut()));
    EXPECT_TRUE(Same(c->ImageIn(), b->ImageIn()));
    EXPECT_TRUE(Same(c->ImageMask(), b->ImageMask()));
    EXPECT_EQ(c->GlyphValid(), withGlyph);
    EXPECT_EQ(c->NumGlyphs(), withGlyph ? 3 : 1);
    EXPECT_EQ(c->GlyphIndex(), withGlyph ? 3 : 1) << "GlyphIndex comes before NumGlyphs";
    if (withGlyph) {
      EXPECT_TRUE(Same(*c->Glyph(), strip));
    }
    // After the read, the loaded button has left the loading state.
    EXPECT_FALSE(c->InState(csLoading));
  }
}

TEST_F(FormStream, LoadingKeepsTheStoredImages) {
  THemisphereButton* b = Add(10, 10);
  // The centre pixel of the blue face, before the stored images go stale.
  const uint32_t blue = Px(b->ImageOut(), 8, 8);
  // Stored images that no longer match the properties, as a designer's stream may hold.
  b->BeginLoading();
  // Changing the colour while loading leaves the blue images in place, so the stream below stores
  // images that no longer match FaceColor.
  b->SetFaceColor(clRed);
  b->Loaded();
  auto loaded = Read(Write());
  auto* c = dynamic_cast<THemisphereButton*>(loaded->FindComponent("HemisphereButton1"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->FaceColor(), clRed);
  // Reading takes the stored images as they are and does not rebuild them from the loaded
  // properties.
  EXPECT_EQ(Px(c->ImageOut(), 8, 8), blue);
  c->SetBounds(c->Left(), c->Top(), 17, 17);
  // The same size keeps the stored images. Only a different size, as in the next write, rebuilds
  // them with the red face.
  EXPECT_EQ(Px(c->ImageOut(), 8, 8), blue);
  c->SetBounds(c->Left(), c->Top(), 17, 18);
  EXPECT_NE(Px(c->ImageOut(), 8, 8), blue);
}

TEST_F(FormStream, EmptyImagesAreZeroLengthBlocks) {
  auto* b = new THemisphereButton(Form.get());
  b->SetName("HemisphereButton1");
  b->BeginLoading();
  // Parenting while loading does not synthesise the images, so all three are empty when the form
  // is written.
  b->SetParent(Form.get());  // parented without ever being synthesised
  b->Loaded();
  const std::vector<uint8_t> bytes = Write();
  // An empty bitmap is written as a binary block of length 0, and reads back empty.
  for (const char* image : {"ImageOut", "ImageIn", "ImageMask"})
    EXPECT_EQ(BlockSize(ValueOf(bytes, image)), 0) << image;
  auto loaded = Read(bytes);
  auto* c = dynamic_cast<THemisphereButton*>(loaded->FindComponent("HemisphereButton1"));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->ImageMask().Empty());
  EXPECT_TRUE(c->ImageOut().Empty());
}

TEST_F(FormStream, BlockThatIsNoBitmapFailsTheLoad) {
  Add(10, 10);
  std::vector<uint8_t> bytes = Write();
  const uint8_t* v = ValueOf(bytes, "ImageIn");
  // v+5 is the first byte of the ImageIn block. Changing it breaks the bitmap signature, so the
  // read must throw.
  bytes[size_t(v + 5 - bytes.data())] = 'X';
  try {
    Read(bytes);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Bitmap image is not valid"), std::string::npos) << e.Message();
  }
}

}  // namespace
