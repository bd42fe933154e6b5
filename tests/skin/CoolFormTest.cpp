// The skin component on a form: parent rules, the position writers, the move on a
// left press, the region stream ("Mask2") and who owns the region.
#include <gtest/gtest.h>

#include "os/headless/Headless.h"
#include "skin/CoolForm.h"
#include "skin/TopMost.h"
#include "ui/Forms.h"
#include "ui/Icon.h"

namespace {

using os::headless::Headless;

// A region-data block of `rects`, as "Mask2" stores it (size first).
std::vector<uint8_t> MaskBlob(const std::vector<TRect>& rects) {
  const HRGN h = CreateRegionFromRects(rects);
  const uint32_t n = GetRegionData(h, 0, nullptr);
  std::vector<uint8_t> blob(4 + n);
  for (int i = 0; i < 4; ++i) blob[i] = uint8_t(n >> (8 * i));
  GetRegionData(h, n, blob.data() + 4);
  DeleteObject(h);
  return blob;
}

void ReadMask(TCoolForm& c, const std::vector<uint8_t>& blob) {
  TMemoryStream s(blob);
  c.ReadMask2(s);
}

std::vector<uint8_t> WriteMask(TCoolForm& c) {
  TMemoryStream s;
  c.WriteMask2(s);
  return s.Bytes();
}

class CoolFormTest : public ::testing::Test {
 protected:
  void SetUp() override { Headless().Reset(); }
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
};

const std::vector<TRect> kShape = {{2, 0, 6, 1}, {0, 1, 8, 3}, {2, 3, 6, 4}};

}  // namespace

TEST_F(CoolFormTest, BelongsOnAFormOnly) {
  auto* panel = new TWinControl(form.get());
  panel->SetParent(form.get());
  auto* skin = new TCoolForm(form.get());
  skin->SetAlign(alNone);
  skin->SetBounds(5, 6, 10, 10);
  try {
    skin->SetParent(panel);
    FAIL() << "a panel was accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Drop the CoolForm on a FORM!");
  }
  EXPECT_EQ(skin->Parent(), panel);  // it stays where it was put, unpinned
  EXPECT_EQ(skin->Top(), 6);

  skin->SetParent(nullptr);  // off its parent: no complaint, pinned to 0, 0
  EXPECT_EQ(skin->Left(), 0);
  EXPECT_EQ(skin->Top(), 0);
}

TEST_F(CoolFormTest, OnAFormItTakesTheBorderAndTheClientArea) {
  form->SetBounds(10, 20, 402, 304);
  EXPECT_EQ(form->BorderStyle(), bsSizeable);
  auto* skin = new TCoolForm(form.get());
  skin->SetParent(form.get());
  EXPECT_EQ(form->BorderStyle(), bsNone);
  EXPECT_EQ(skin->BoundsRect(), (TRect{0, 0, 402, 304}));
  skin->PutLeft(50);
  skin->PutTop(50);
  EXPECT_EQ(skin->Left(), 0);
  EXPECT_EQ(skin->Top(), 0);
  skin->PutWidth(100);  // aligned to the client area, so it doesn't last
  EXPECT_EQ(skin->Width(), 402);
  skin->SetAlign(alNone);
  skin->PutWidth(100);
  EXPECT_EQ(skin->Width(), 100);
}

TEST_F(CoolFormTest, ALeftPressMovesTheWindowOtherButtonsDoNothing) {
  form->SetBounds(100, 100, 200, 100);
  auto* skin = new TCoolForm(form.get());
  skin->SetParent(form.get());
  bool raised = false;
  skin->OnMouseDown = TMouseEvent{[&](TObject*, TMouseButton, TShiftState, int, int) { raised = true; }, {}};
  os::Window* w = form->Handle();
  form->Show();
  auto& h = Headless();
  struct Case {
    os::Button Button;
    unsigned Shift;
    bool Moves;
  };
  const Case cases[] = {{os::Button::Left, os::LeftHeld, true},
                        {os::Button::Left, os::LeftHeld | os::DoubleClick, true},
                        {os::Button::Right, os::RightHeld, false},
                        {os::Button::Middle, os::MiddleHeld, false}};
  for (const Case& c : cases) {
    h.ClearLog();
    h.InjectMouseAt(*w, os::MouseEvent::Down, {50, 30}, c.Button, c.Shift);
    const std::string log = h.LogText();
    EXPECT_EQ(log.find("BeginMove #1") != std::string::npos, c.Moves) << log;
    EXPECT_EQ(log.find("ReleaseCapture #1") != std::string::npos, c.Moves) << log;
    h.InjectMouseAt(*w, os::MouseEvent::Up, {50, 30}, c.Button, c.Shift);
  }
  EXPECT_FALSE(raised);
}

TEST_F(CoolFormTest, TheRegionGoesToTheFormsWindowWhichOwnsIt) {
  auto* skin = new TCoolForm(form.get());
  skin->SetParent(form.get());
  ReadMask(*skin, MaskBlob(kShape));
  os::headless::Window* w = Headless().Windows().at(0);  // made on demand by the region
  EXPECT_EQ(w->Region().size(), kShape.size());
  EXPECT_TRUE(w->InRegion({0, 1}));
  EXPECT_FALSE(w->InRegion({0, 0}));
  const HRGN h = skin->Mask()->FRegionHandle;
  ASSERT_NE(h, 0u);
  EXPECT_FALSE(skin->OwnsRegion());
  EXPECT_EQ(WriteMask(*skin), MaskBlob(kShape));  // read through the window's region, byte for byte

  // A picture change drops the component's hold, not the window's outline.
  skin->Picture()->Bitmap()->SetSize(4, 4);
  skin->Picture()->SetGraphic(skin->Picture()->Bitmap());
  EXPECT_EQ(skin->Mask()->FRegionHandle, 0u);
  EXPECT_EQ(w->Region().size(), kShape.size());
  EXPECT_NE(GetRegionData(h, 0, nullptr), 0u);  // still alive: the window has it

  form->DestroyHandle();
  EXPECT_EQ(GetRegionData(h, 0, nullptr), 0u);  // gone with the window
}

TEST_F(CoolFormTest, MaskBlobCases) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Blob;
    bool Region;      // a region is held afterwards
    bool Fails;       // reading throws
    size_t Written;   // bytes WriteMask2 produces then
  };
  std::vector<uint8_t> badHeader = MaskBlob(kShape);
  badHeader[4] = 31;  // dwSize must be 32
  std::vector<uint8_t> tooBig = MaskBlob(kShape);
  tooBig[0] += 1;  // N says one byte more than follows
  std::vector<uint8_t> negative = {0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<uint8_t> countTooBig = MaskBlob(kShape);
  countTooBig[4 + 8] = 200;  // more rectangles than bytes
  const Case cases[] = {
      {"empty", {0, 0, 0, 0}, false, false, 4},
      {"shape", MaskBlob(kShape), true, false, 4 + 32 + 16 * kShape.size()},
      {"no rectangles", MaskBlob({}), true, false, 4 + 32},
      {"rejected header", badHeader, false, false, 4},
      {"rejected count", countTooBig, false, false, 4},
      {"N past the end", tooBig, false, true, 4},
      {"negative N", negative, false, true, 4},
      {"no N", {1, 2}, false, true, 4},
  };
  for (const Case& c : cases) {
    Headless().Reset();
    auto f = std::make_unique<TForm>(nullptr);
    auto* skin = new TCoolForm(f.get());
    skin->SetParent(f.get());
    if (c.Fails) {
      EXPECT_THROW(ReadMask(*skin, c.Blob), EReadError) << c.Name;
    } else {
      ReadMask(*skin, c.Blob);
    }
    EXPECT_EQ(skin->Mask()->FRegionHandle != 0, c.Region) << c.Name;
    EXPECT_EQ(WriteMask(*skin).size(), c.Written) << c.Name;
    const bool windowShaped = !Headless().Windows().empty() && Headless().Windows()[0]->Shaped();
    EXPECT_EQ(windowShaped, c.Region) << c.Name;
  }
}

// An empty region, as the system makes it from a block of no rectangles, cuts the
// whole window away: it shows nothing and every click goes to what lies beneath.
TEST_F(CoolFormTest, ARegionOfNoRectanglesLeavesNothingOfTheWindow) {
  form->SetBounds(0, 0, 8, 4);
  auto* skin = new TCoolForm(form.get());
  skin->SetParent(form.get());
  ReadMask(*skin, MaskBlob({}));
  EXPECT_NE(skin->Mask()->FRegionHandle, 0u);
  EXPECT_FALSE(skin->OwnsRegion());
  const os::headless::Window* w = Headless().Windows().at(0);
  ASSERT_GE(w->Bounds().Width(), 8);  // the points below lie inside the window
  ASSERT_GE(w->Bounds().Height(), 4);
  EXPECT_TRUE(w->Shaped());
  EXPECT_TRUE(w->Region().empty());
  for (const os::Point p : {os::Point{0, 0}, os::Point{4, 2}, os::Point{7, 3}}) EXPECT_FALSE(w->InRegion(p));
  EXPECT_EQ(WriteMask(*skin), MaskBlob({}));
}

TEST_F(CoolFormTest, InTheDesignerTheRegionIsHeldButNotApplied) {
  form->SetDesigning(true);
  auto* skin = new TCoolForm(form.get());
  skin->SetParent(form.get());
  ReadMask(*skin, MaskBlob(kShape));
  EXPECT_NE(skin->Mask()->FRegionHandle, 0u);
  EXPECT_TRUE(skin->OwnsRegion());
  EXPECT_TRUE(Headless().Windows().empty());
  const HRGN h = skin->Mask()->FRegionHandle;
  form.reset();
  EXPECT_EQ(GetRegionData(h, 0, nullptr), 0u);  // the component deleted what it owned
}

TEST_F(CoolFormTest, AMaskWithoutRegionIsStillWritten) {
  auto* skin = new TCoolForm(form.get());
  skin->SetName("CoolForm1");
  skin->SetParent(form.get());
  form->SetName("F");
  TMemoryStream s;
  TWriter w(s);
  w.WriteRootComponent(form.get());
  const std::vector<uint8_t>& b = s.Bytes();
  const uint8_t mask2[] = {5, 'M', 'a', 's', 'k', '2', 10, 4, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_NE(std::search(b.begin(), b.end(), std::begin(mask2), std::end(mask2)), b.end());
}

TEST_F(CoolFormTest, TopMostFollowsOnTopOnItsOwnersWindow) {
  auto& h = Headless();
  auto* top = new TTopMost(form.get());
  // Made topmost from the constructor; asking for the window made it.
  EXPECT_EQ(h.Log().front(), "CreateWindow #1");
  EXPECT_EQ(h.Log().back(), "SetWindowPos #1 -1 0,0,0,0 0x13");
  h.ClearLog();
  top->SetOnTop(false);
  top->SetOnTop(false);  // every write reaches the window
  top->SetOnTop(true);
  EXPECT_EQ(h.Log(), (std::vector<std::string>{"SetWindowPos #1 -2 0,0,0,0 0x13", "SetWindowPos #1 -2 0,0,0,0 0x13",
                                               "SetWindowPos #1 -1 0,0,0,0 0x13"}));
  EXPECT_TRUE(h.Windows()[0]->Topmost());

  // A window the system stacks as it likes: nothing asked, nothing claimed.
  h.Windows()[0]->SetAbilities(os::CanPlace);
  h.ClearLog();
  top->SetOnTop(true);
  EXPECT_FALSE(top->OnTop());
  EXPECT_TRUE(h.Log().empty());

  TComponent plain(nullptr);
  h.ClearLog();
  auto* loose = new TTopMost(&plain);
  loose->SetOnTop(false);
  EXPECT_FALSE(loose->OnTop());
  EXPECT_TRUE(h.Log().empty());

  h.ClearLog();
  form.reset();  // the window goes first; nothing makes a new one for the last write
  EXPECT_EQ(h.Log(), std::vector<std::string>{"DestroyWindow #1"});
}

TEST_F(CoolFormTest, APictureOnAParentedSkinIsAlwaysABitmap) {
  auto* skin = new TCoolForm(form.get());
  skin->SetParent(form.get());
  TIcon icon;
  const uint32_t px[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0};
  icon.SetPixels(2, 2, px);
  skin->Picture()->Assign(&icon);
  ASSERT_NE(dynamic_cast<TBitmap*>(skin->Picture()->Graphic()), nullptr);
  EXPECT_TRUE(skin->Picture()->Graphic()->Empty());

  // Off a parent, the picture keeps what it is given.
  auto* loose = new TCoolForm(form.get());
  loose->Picture()->Assign(&icon);
  EXPECT_NE(dynamic_cast<TIcon*>(loose->Picture()->Graphic()), nullptr);
}
