// Popup menus: opening one, running the chosen item, and the items in the form stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "os/headless/Headless.h"
#include "ui/Menus.h"

namespace {

// A root that stores its non-visual components, as a form does.
class TMenuForm : public TComponent {
  P1_DECLARE_CLASS()
  explicit TMenuForm(TComponent* AOwner) : TComponent(AOwner) {}
  // The writer gets only owned components without a parent, and only when this form is the root it
  // asks about.
  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override {
    for (int i = 0; i < ComponentCount(); ++i)
      if (!Components(i)->HasParent() && root == this) proc(Components(i));
  }
  void N1Click(TObject*) { Clicks.push_back("N1Click"); }
  std::vector<std::string> Clicks;
};

// Registers N1Click by name, so a stream that names it can bind an item's OnClick to this method.
P1_CLASS_INFO(TMenuForm, TComponent, nullptr, {}, {NotifyMethod<C>("N1Click", &C::N1Click)});

// The owner frees the item and parent lists it: here the form owns every item while a menu item
// holds it.
TMenuItem* NewItem(TComponent* owner, TMenuItem* parent, const std::string& name,
                   const std::string& caption) {
  auto* item = new TMenuItem(owner);
  item->SetName(name);
  item->SetCaption(caption);
  parent->Add(item);
  return item;
}

class MenusTest : public ::testing::Test {
 protected:
  // Each run resets the headless platform and builds four items: N1, N2, separator N4 at index 2,
  // and N3 last. The classes are registered so the reader can create them by name. N1 to N3 record
  // their name on click and check the sender; N4 has no handler.
  void SetUp() override {
    Headless().Reset();
    clicked.clear();
    RegisterClass(TPopupMenu::StaticClass());
    RegisterClass(TMenuItem::StaticClass());
    form = std::make_unique<TMenuForm>(nullptr);
    form->SetName("MenuForm1");
    menu = new TPopupMenu(form.get());
    menu->SetName("PopupMenu1");
    menu->SetDesignPosition(120, 40);
    TMenuItem* root = menu->Items();
    n1 = NewItem(form.get(), root, "N1", "Показать");
    n2 = NewItem(form.get(), root, "N2", "Спрятать");
    n4 = NewItem(form.get(), root, "N4", "-");
    n3 = NewItem(form.get(), root, "N3", "Выход");
    for (TMenuItem* item : {n1, n2, n3})
      item->OnClick = TNotifyEvent{[this, item](TObject* sender) {
                                     EXPECT_EQ(sender, item);
                                     clicked.push_back(item->Name());
                                   },
                                   {}};
  }
  static os::headless::Platform& Headless() { return os::headless::Headless(); }

 public:
  std::unique_ptr<TMenuForm> form;
  TPopupMenu* menu = nullptr;
  TMenuItem *n1 = nullptr, *n2 = nullptr, *n3 = nullptr, *n4 = nullptr;
  std::vector<std::string> clicked;
};

TEST_F(MenusTest, PopupRunsTheChosenItemAfterTheMenuHasClosed) {
  EXPECT_TRUE(menu->AutoPopup());
  bool closedBeforeClick = false;
  n2->OnClick = TNotifyEvent{[&](TObject*) { closedBeforeClick = Headless().Popups().size() == 1; }, {}};
  // The headless popup answers with index 1. N2's handler finds the popup already recorded, so the
  // click runs after the popup has returned.
  Headless().ChooseMenuItem(1);
  menu->Popup(10, 20);
  ASSERT_EQ(Headless().Popups().size(), 1u);
  const os::headless::PopupRecord& shown = Headless().Popups()[0];
  EXPECT_EQ(shown.At, (os::Point{10, 20}));
  ASSERT_EQ(shown.Items.size(), 4u);
  EXPECT_EQ(shown.Items[0].Caption, "Показать");
  EXPECT_EQ(shown.Items[2].Caption, "-");
  EXPECT_TRUE(closedBeforeClick);
  EXPECT_EQ(Headless().Log().back(), "Popup 4 items at 10,20 -> 1");
}

// answer is an index into the shown items: with N1 hidden, index 0 is N2. A separator or a
// disabled item runs nothing. SetUp runs again before each case so one case's changes don't reach
// the next.
TEST_F(MenusTest, WhatCanAndCannotBeChosen) {
  struct Case {
    std::string name;
    int answer;  // -1: dismissed
    std::function<void(MenusTest&)> prepare;
    std::vector<std::string> clicked;
  } cases[] = {
      {"first", 0, nullptr, {"N1"}},
      {"last", 3, nullptr, {"N3"}},
      {"dismissed", -1, nullptr, {}},
      {"separator", 2, nullptr, {}},
      {"disabled", 0, [](MenusTest& t) { t.n1->SetEnabled(false); }, {}},
      {"hidden items are left out", 0, [](MenusTest& t) { t.n1->SetVisible(false); }, {"N2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.prepare) c.prepare(*this);
    Headless().ChooseMenuItem(c.answer);
    menu->Popup(0, 0);
    EXPECT_EQ(clicked, c.clicked);
  }
}

// A sub-item's parent component is N2, its parent menu still the popup. Adding it to N1 moves it
// out of N2, and adding N1 under its own sub-item throws.
TEST_F(MenusTest, ItemsTree) {
  EXPECT_EQ(menu->Items()->Count(), 4);
  EXPECT_EQ(menu->Items()->IndexOf(n3), 3);
  EXPECT_EQ(n1->GetParentMenu(), menu);
  EXPECT_EQ(n1->GetParentComponent(), menu);
  TMenuItem* sub = NewItem(form.get(), n2, "N5", "Sub");
  EXPECT_EQ(sub->GetParentComponent(), n2);
  EXPECT_EQ(sub->GetParentMenu(), menu);
  EXPECT_TRUE(n4->IsLine());
  n1->Add(sub);  // moves
  EXPECT_EQ(n2->Count(), 0);
  EXPECT_EQ(n1->Items(0), sub);
  EXPECT_THROW(sub->Add(n1), EInvalidOperation);
}

// Deleting an item takes it out of its menu; deleting the menu leaves the remaining items, which
// the form owns, without a parent.
TEST_F(MenusTest, ItemsAndMenusGoInAnyOrder) {
  delete n2;
  EXPECT_EQ(menu->Items()->Count(), 3);
  delete menu;
  EXPECT_EQ(n1->Parent(), nullptr);
  EXPECT_EQ(n1->GetParentMenu(), nullptr);
}

// The handler named "N1Click" is streamed by name, and AutoPopup at its default true is not
// written. Reading restores the design position, the items, the default flag and the sub-item,
// with every item owned by the read form, and a click reaches read.N1Click.
TEST_F(MenusTest, StreamRoundTripKeepsItemsAsChildrenOfTheirMenu) {
  n1->OnClick = TNotifyEvent{[this](TObject* s) { form->N1Click(s); }, "N1Click"};
  NewItem(form.get(), n2, "N5", "Sub");
  n2->SetDefault(true);
  TMemoryStream written;
  TWriter(written).WriteRootComponent(form.get());

  const std::string bytes(written.Bytes().begin(), written.Bytes().end());
  EXPECT_NE(bytes.find("\xCF\xEE\xEA\xE0\xE7\xE0\xF2\xFC"),
            std::string::npos);                           // "Показать" in code page 1251
  EXPECT_EQ(bytes.find("AutoPopup"), std::string::npos);  // at its default

  TMenuForm read(nullptr);
  written.SetPosition(0);
  TReader(written).ReadRootComponent(&read);
  auto* m = dynamic_cast<TPopupMenu*>(read.FindComponent("PopupMenu1"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->DesignLeft(), 120);
  EXPECT_EQ(m->DesignTop(), 40);
  ASSERT_EQ(m->Items()->Count(), 4);
  EXPECT_EQ(m->Items()->Items(0)->Caption(), "Показать");
  EXPECT_EQ(m->Items()->Items(2)->Caption(), "-");
  EXPECT_TRUE(m->Items()->Items(1)->Default());
  ASSERT_EQ(m->Items()->Items(1)->Count(), 1);
  EXPECT_EQ(m->Items()->Items(1)->Items(0)->Name(), "N5");
  EXPECT_EQ(m->Items()->Items(0)->Owner(), &read);
  m->Items()->Items(0)->Click();
  EXPECT_EQ(read.Clicks, std::vector<std::string>{"N1Click"});

  TMemoryStream again;
  TWriter(again).WriteRootComponent(&read);
  EXPECT_EQ(again.Bytes(), written.Bytes());
}

// An item whose parent is not a menu or a menu item is refused with EReadError.
TEST_F(MenusTest, AnItemOutsideAMenuIsRefusedByTheReader) {
  TMenuItem loose(nullptr);
  EXPECT_THROW(loose.SetParentComponent(form.get()), EReadError);
}

}  // namespace
