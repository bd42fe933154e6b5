// The program's own form, read from the resource the build made.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Unit1.h"
#include "os/headless/Headless.h"

namespace {

using os::headless::Headless;

class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless().Reset();
    RegisterForm1Classes();
  }
};

}  // namespace

TEST_F(Form1Test, ReadsTheSkinnedWindow) {
  TForm1 form(nullptr);
  form.AfterConstruction();
  ASSERT_NE(form.CoolForm1, nullptr);
  EXPECT_EQ(form.Name(), "Form1");
  EXPECT_EQ(form.BorderStyle(), bsNone);
  EXPECT_EQ(form.CoolForm1->BoundsRect(), (TRect{0, 0, 402, 304}));
  EXPECT_EQ(form.CoolForm1->Picture()->Width(), 400);
  EXPECT_EQ(form.CoolForm1->Picture()->Height(), 300);

  // The window was made while the region was read, and it has the region.
  os::headless::Window* w = Headless().Windows().at(0);
  EXPECT_EQ(w->Bounds(), (os::Rect{323, 282, 725, 586}));
  EXPECT_GT(w->Region().size(), 100u);
  EXPECT_FALSE(w->Visible());
  EXPECT_EQ(form.CoolForm1->Mask()->FRegionHandle != 0, true);
  EXPECT_FALSE(form.CoolForm1->OwnsRegion());

  // The region leaves out the white background and keeps the drawing.
  const uint32_t* corner = form.CoolForm1->Picture()->Bitmap()->ScanLine(0);
  EXPECT_EQ(corner[0] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_FALSE(w->InRegion({0, 0}));
  EXPECT_TRUE(w->InRegion({200, 150}));
}

TEST_F(Form1Test, FormCreateHidesTheApplicationWindowWhichShowsWithTheForm) {
  Headless().SetApplicationWindow(true);
  os::headless::Window* app = Headless().ApplicationWindow();
  Headless().ClearLog();
  TForm1* form = nullptr;
  Application->CreateForm(form);
  ASSERT_EQ(form, Application->MainForm());
  EXPECT_FALSE(app->Visible());
  // Showing the main form brings the application window (the taskbar button) with it.
  form->Show();
  EXPECT_TRUE(app->Visible());
  delete form;
}

namespace {

// A button made now with the stored settings, to compare the stored images with.
std::unique_ptr<TForm> FreshButtonForm(THemisphereButton*& b) {
  auto f = std::make_unique<TForm>(nullptr);
  b = new THemisphereButton(f.get());
  b->SetParent(f.get());
  b->SetBevelInner(hbLowered);
  b->SetBevelOuter(hbRaised);
  b->SetBevelWidth(2);
  b->SetBorderColor(clActiveCaption);
  b->SetFaceColor(clBlue);
  b->SetBounds(0, 0, 17, 17);
  return f;
}

}  // namespace

TEST_F(Form1Test, CarriesSixButtonsWithImagesAsRebuiltNow) {
  TForm1 form(nullptr);
  THemisphereButton* fresh;
  auto freshForm = FreshButtonForm(fresh);
  const struct {
    THemisphereButton* Button;
    int Left, Top;
  } places[] = {{form.HemisphereButton1, 64, 200}, {form.HemisphereButton2, 24, 88},
                {form.HemisphereButton3, 200, 24}, {form.HemisphereButton4, 344, 88},
                {form.HemisphereButton5, 320, 184}, {form.HemisphereButton6, 200, 248}};
  for (const auto& p : places) {
    ASSERT_NE(p.Button, nullptr);
    EXPECT_EQ(p.Button->BoundsRect(), (TRect{p.Left, p.Top, p.Left + 17, p.Top + 17}));
    EXPECT_EQ(p.Button->Parent(), &form);
    EXPECT_EQ(p.Button->BevelOuter(), hbRaised);
    EXPECT_EQ(p.Button->FaceColor(), clBlue);
    EXPECT_EQ(p.Button->AttenControl(), 1.0);
    EXPECT_FALSE(p.Button->GlyphValid());
    EXPECT_EQ(p.Button->ImageOut().SaveToBytes(), fresh->ImageOut().SaveToBytes());
    EXPECT_EQ(p.Button->ImageIn().SaveToBytes(), fresh->ImageIn().SaveToBytes());
    EXPECT_EQ(p.Button->ImageMask().SaveToBytes(), fresh->ImageMask().SaveToBytes());
    EXPECT_EQ(p.Button->ImageOut().SaveToBytes().size(), 1210u);
  }
  ASSERT_NE(form.TopMost1, nullptr);
  EXPECT_TRUE(form.TopMost1->OnTop());
  // The window was made for the region, then made topmost, before anything was shown.
  EXPECT_TRUE(Headless().Windows().at(0)->Topmost());
}

TEST_F(Form1Test, LoadingShowsTheStoredImagesWithoutRebuilding) {
  // Mark a pixel of every stored released image; a rebuild would wipe the mark.
  std::vector<uint8_t> bytes(FindResourceData("TFORM1").begin(), FindResourceData("TFORM1").end());
  const std::string name = "ImageOut";
  int marked = 0;
  for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), name.begin(), name.end())) != bytes.end(); ++it) {
    const size_t pixels = static_cast<size_t>(it - bytes.begin()) + name.size() + 1 + 4 + 54;
    bytes[pixels] ^= 0x5A;  // the first stored pixel's blue byte
    ++marked;
  }
  ASSERT_EQ(marked, 6);
  std::unique_ptr<TForm1> form(TForm1::CreateNew(nullptr));
  TMemoryStream stream(bytes);
  TReader reader(stream);
  reader.ReadRootComponent(form.get());
  THemisphereButton* fresh;
  auto freshForm = FreshButtonForm(fresh);
  EXPECT_EQ(form->HemisphereButton3->ImageOut().ScanLine(16)[0] ^ fresh->ImageOut().ScanLine(16)[0], 0x5Au);
}

TEST_F(Form1Test, PressesOnAButtonGoToTheButtonNotTheSkin) {
  TForm1 form(nullptr);
  form.Show();
  form.PaintDirty();
  os::headless::Window* w = Headless().Windows().at(0);
  const os::Point face{64 + 8, 200 + 8}, corner{64 + 1, 200 + 1}, skin{120, 150};
  const uint32_t released = w->Pixel(face.X, face.Y);
  Headless().ClearLog();

  Headless().InjectMouseAt(*w, os::MouseEvent::Down, face, os::Button::Left, os::LeftHeld);
  EXPECT_TRUE(form.HemisphereButton1->Down());
  EXPECT_NE(w->Pixel(face.X, face.Y), released);  // the pressed look shows at once
  Headless().InjectMouseAt(*w, os::MouseEvent::Up, face, os::Button::Left, os::LeftHeld);
  EXPECT_FALSE(form.HemisphereButton1->Down());
  EXPECT_EQ(w->Pixel(face.X, face.Y), released);

  Headless().InjectMouseAt(*w, os::MouseEvent::Down, corner, os::Button::Left, os::LeftHeld);
  Headless().InjectMouseAt(*w, os::MouseEvent::Up, corner, os::Button::Left, os::LeftHeld);
  EXPECT_EQ(Headless().LogText().find("BeginMove"), std::string::npos);  // the button's square never drags

  Headless().InjectMouseAt(*w, os::MouseEvent::Down, skin, os::Button::Left, os::LeftHeld);
  EXPECT_NE(Headless().LogText().find("BeginMove"), std::string::npos);
}

// The form paints in bands; a band's edge may cut through the picture and a
// button, whose paint reads the pixels under it. Every way of cutting gives the
// pixels of one paint of the whole client area.
TEST_F(Form1Test, PaintingInBandsGivesThePixelsOfOneWholePaint) {
  TForm1 form(nullptr);
  form.Show();
  form.HemisphereButton2->SetDown(true);  // both looks on show
  form.PaintDirty();
  // The platform keeps the skin picture; painting reads it a band at a time.
  EXPECT_TRUE(form.CoolForm1->Picture()->Bitmap()->IsDormant());
  const TRect all = form.ClientRect();
  TBitmap whole(all.Width(), all.Height());
  form.PaintArea(whole, all);
  ASSERT_NE(whole.ScanLine(208)[64 + 8], whole.ScanLine(150)[120]);  // not one flat colour

  os::headless::Window* w = Headless().Windows().at(0);
  for (int y = 0; y < all.Bottom; ++y)
    for (int x = 0; x < all.Right; ++x) ASSERT_EQ(w->Pixel(x, y), whole.ScanLine(y)[x]) << x << "," << y;

  for (const int rows : {1, 7, 16, 17, 33, 400})
    for (const TRect area : {all, TRect{5, 3, all.Right - 2, all.Bottom - 1}}) {
      TBitmap band(area.Width(), rows);
      for (int top = area.Top; top < area.Bottom; top += rows) {
        const TRect part{area.Left, top, area.Right, std::min(top + rows, area.Bottom)};
        form.PaintArea(band, part);
        for (int y = 0; y < part.Height(); ++y)
          for (int x = 0; x < part.Width(); ++x)
            ASSERT_EQ(band.ScanLine(y)[x], whole.ScanLine(part.Top + y)[part.Left + x])
                << rows << " rows, at " << part.Left + x << "," << part.Top + y;
      }
    }
}

TEST_F(Form1Test, ALostAreaIsPaintedAgainBandByBand) {
  TForm1 form(nullptr);
  form.Show();
  form.PaintDirty();
  os::headless::Window* w = Headless().Windows().at(0);
  const std::vector<uint32_t> before = w->Surface();
  Headless().ClearLog();

  const os::Rect lost{10, 40, 300, 40 + 2 * TCustomForm::kBandRows + 5};
  w->Listener().OnPaint(lost);
  std::vector<std::string> expected;
  for (int top = lost.Top; top < lost.Bottom; top += TCustomForm::kBandRows)
    expected.push_back("Present #1 10," + std::to_string(top) + ",300," +
                       std::to_string(std::min(top + TCustomForm::kBandRows, lost.Bottom)));
  EXPECT_EQ(Headless().Log(), expected);
  EXPECT_EQ(w->Surface(), before);
}

TEST_F(Form1Test, TheTrayIconAnimatesAndItsMenuShowsHidesAndEnds) {
  auto& h = Headless();
  h.SetApplicationWindow(true);
  Application->CreateForm(Form1);
  TForm1& form = *Form1;
  form.Show();
  auto* w = static_cast<os::headless::Window*>(form.Handle());
  os::headless::TrayIcon* icon = h.TrayIcons().at(0);
  EXPECT_TRUE(icon->Present());  // added when the form was loaded
  EXPECT_EQ(icon->Tip(), "");
  EXPECT_EQ(icon->ImageWidth(), 16);
  const std::vector<uint32_t> stored = icon->Image();

  // One frame every 150 ms, 0 to 4 and round again.
  std::vector<std::vector<uint32_t>> seen;
  for (int i = 0; i < 6; ++i) {
    h.Advance(150);
    seen.push_back(icon->Image());
  }
  EXPECT_NE(seen[0], stored);
  EXPECT_NE(seen[1], seen[0]);
  EXPECT_EQ(seen[5], seen[0]);
  EXPECT_EQ(form.ImageList1->Count(), 5);

  constexpr os::TrayMouse kLeftDown{os::TrayMouse::Down, os::Button::Left},
      kRightDown{os::TrayMouse::Down, os::Button::Right};
  h.ChooseMenuItem(1);  // "Спрятать"
  h.InjectTray(0, kLeftDown);
  EXPECT_FALSE(w->Visible());
  EXPECT_FALSE(h.ApplicationWindow()->Visible());
  EXPECT_TRUE(icon->Present());
  const std::vector<os::MenuItem>& items = h.Popups().back().Items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Caption, "Показать");
  EXPECT_EQ(items[2].Caption, "-");

  h.ChooseMenuItem(0);  // "Показать", from the right button
  h.InjectTray(0, kRightDown);
  EXPECT_TRUE(w->Visible());
  EXPECT_TRUE(h.ApplicationWindow()->Visible());
  EXPECT_EQ(w->Bounds(), (os::Rect{323, 282, 725, 586}));
  EXPECT_TRUE(w->Topmost());

  h.ChooseMenuItem(1);
  h.InjectTray(0, kLeftDown);
  h.ChooseMenuItem(3);  // "Выход", while hidden
  h.InjectTray(0, kLeftDown);
  EXPECT_TRUE(Application->Terminated());
  Application->Run();  // returns at once and destroys the form
  EXPECT_TRUE(h.TrayIcons().empty() || !h.TrayIcons().at(0)->Present());
  EXPECT_NE(h.LogText().find("TrayDelete ok"), std::string::npos);
}

// A library may end the program with exit() while the form lives (Xlib did when
// the X server went): what runs then must not need what exit() took before it.
TEST_F(Form1Test, AnExitWhileTheFormLivesEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Application->CreateForm(Form1);
        Form1->Show();
        auto tick = Headless().CreateTimer(10, [] { std::exit(3); });
        Headless().Advance(10);
      },
      testing::ExitedWithCode(3), "^$");
}

TEST_F(Form1Test, AStartForTheFormThatRunsShowsItAsTheMenuDoes) {
  auto& h = Headless();
  h.SetApplicationWindow(true);
  ASSERT_TRUE(ClaimForm1Instance(InstanceKey("")));
  Application->CreateForm(Form1);
  TForm1& form = *Form1;
  form.Show();
  auto* w = static_cast<os::headless::Window*>(form.Handle());
  h.ChooseMenuItem(1);  // "Спрятать"
  h.InjectTray(0, os::TrayMouse{os::TrayMouse::Down, os::Button::Left});
  ASSERT_FALSE(w->Visible());

  EXPECT_TRUE(ClaimForm1Instance("/home/u/cup.txt"));  // another form runs alongside
  EXPECT_FALSE(ClaimForm1Instance(InstanceKey("")));
  EXPECT_FALSE(w->Visible());  // shown from the running one's loop, not from the later start
  h.Run({});
  EXPECT_TRUE(w->Visible());
  EXPECT_TRUE(h.ApplicationWindow()->Visible());
  EXPECT_EQ(w->Bounds(), (os::Rect{323, 282, 725, 586}));
  delete Form1;
  Form1 = nullptr;

  // A form of the user's own without the tray icon is shown all the same.
  std::unique_ptr<TForm1> bare(TForm1::CreateNew(nullptr));
  bare->AnotherStart();
  EXPECT_TRUE(bare->Visible());
  EXPECT_TRUE(static_cast<os::headless::Window*>(bare->Handle())->Visible());
}

TEST_F(Form1Test, TheMainFormsWindowCarriesTheApplicationsTitleWhereThereIsNoApplicationWindow) {
  auto& h = Headless();
  EXPECT_EQ(Application->Title(), "Project1");  // from the program's name
  Application->CreateForm(Form1);
  auto* w = static_cast<os::headless::Window*>(Form1->Handle());
  EXPECT_EQ(w->Title(), "Project1");
  EXPECT_EQ(Form1->Caption(), "Form1");
  Form1->SetCaption("Rose");
  EXPECT_EQ(w->Title(), "Project1");
  EXPECT_EQ(Form1->Caption(), "Rose");
  // Any other form shows its caption.
  TForm* other = nullptr;
  Application->CreateForm(other);
  other->SetCaption("Other");
  EXPECT_EQ(static_cast<os::headless::Window*>(other->Handle())->Title(), "Other");
  delete other;
  delete Form1;
  Form1 = nullptr;

  // Where the application has a window of its own, that one stands for it and the
  // form shows its caption.
  h.Reset();
  h.SetApplicationWindow(true);
  Application->CreateForm(Form1);
  EXPECT_EQ(static_cast<os::headless::Window*>(Form1->Handle())->Title(), "Form1");
  delete Form1;
  Form1 = nullptr;

  const struct {
    const char *Path, *Title;
  } names[] = {
      {"/usr/bin/Project1", "Project1"},
      {"C:\\Program Files\\Rose\\Rose.exe", "Rose"},
      {"/opt/rose.d/bin/rose", "rose"},
      {"/opt/bin/.rose", ".rose"},
  };
  for (const auto& n : names) {
    h.SetProgramPath(n.Path);
    EXPECT_EQ(Application->Title(), n.Title) << n.Path;
  }
}
