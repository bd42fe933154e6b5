// The program's own form, read from the resource the build made.
#include <gtest/gtest.h>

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
