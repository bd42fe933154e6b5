/*
 * Builds popup menus from a tree of menu items linked by plain parent and child pointers, and
 * shows them through the platform. Each item takes a fresh nonzero command number when it is made.
 * Prepare runs OnPopup and flattens the visible top-level items into the system's list. After the
 * platform returns the chosen number, DispatchCommand finds the item again and clicks it. A
 * process-wide count stops a second popup from opening while one is shown, and destructors unhook
 * both directions of every link.
 */
#include "ui/Menus.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// TMenuItem

P1_CLASS_INFO(TMenuItem, TComponent, &CreateComponent<C>, {
  Prop::String<C>("Caption", &C::Caption, &C::SetCaption),
  Prop::Bool<C>("Default", &C::Default, &C::SetDefault).Def(0),
  Prop::Bool<C>("Enabled", &C::Enabled, &C::SetEnabled).Def(1),
  Prop::Bool<C>("Visible", &C::Visible, &C::SetVisible).Def(1),
  Prop::Event<C>("OnClick", &C::OnClick),
});

namespace {
// Numbers count up across the process and skip 0 when the counter wraps.
uint32_t NextCommand() {
  static uint32_t last = 0;
  if (++last == 0) ++last;  // 0 names no item
  return last;
}
// Counts the popups open now; only PopupAt raises and lowers it.
int gOpenPopups = 0;
}  // namespace

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FCommand(NextCommand()) {}

TMenuItem::~TMenuItem() {
  // The form may destroy items and menus in any order: leave no list pointing here.
  if (FParent) FParent->Remove(this);
  // Children are components of their own, so they survive this item as loose items with no parent.
  for (TMenuItem* child : FItems) child->FParent = nullptr;
  FItems.clear();
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TMenuItem::Add(TMenuItem* item) {
  Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item) return;
  // Walks from this item up to its root. Putting an item under itself or under one of its
  // descendants would make a cycle, so that throws.
  for (const TMenuItem* p = this; p; p = p->FParent)
    if (p == item) throw EInvalidOperation("A menu item can't be placed inside itself");
  // Removal comes before clamping, so a move within the same list works. With items a, b, c,
  // Insert(0, c) gives c, a, b, and an index past the end appends.
  if (item->FParent) item->FParent->Remove(item);
  index = std::clamp(index, 0, Count());
  FItems.insert(FItems.begin() + index, item);
  item->FParent = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  // Removing an item that isn't listed here does nothing.
  if (it == FItems.end()) return;
  FItems.erase(it);
  item->FParent = nullptr;
}

TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* root = this;
  while (root->FParent) root = root->FParent;
  // Only a menu's root item has FMenu set, so a tree not hung under a menu gives null.
  return root->FMenu;
}

void TMenuItem::Click() {
  // A disabled item, or one with no handler, does nothing when clicked.
  if (FEnabled && OnClick) OnClick(this);
}

TComponent* TMenuItem::GetParentComponent() const {
  // A top-level item's parent is the menu's hidden root item, which is never streamed, so the menu
  // itself is reported.
  if (FParent && FParent->FMenu) return FParent->FMenu;
  return FParent;
}

void TMenuItem::SetParentComponent(TComponent* parent) {
  // Under a menu the item joins its root item's list. A null parent leaves the item where it is.
  if (auto* menu = dynamic_cast<TMenu*>(parent))
    menu->Items()->Add(this);
  else if (auto* item = dynamic_cast<TMenuItem*>(parent))
    item->Add(this);
  else if (parent)
    throw EReadError("Menu item " + Name() + " must be inside a menu or a menu item, not in " +
                     parent->Name());
}

void TMenuItem::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  // Only items owned by root are passed on; items with another owner stay out of this form's
  // stream.
  for (TMenuItem* item : FItems)
    if (item->Owner() == root) proc(item);
}

// ---------------------------------------------------------------------------
// TMenu

P1_CLASS_INFO(TMenu, TComponent);

// The root item is made with no owner and is held by the menu alone; FMenu marks it as the root.
TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {
  FItems->FMenu = this;
}

// Destroying the root item detaches the top-level items through the TMenuItem destructor.
TMenu::~TMenu() = default;

void TMenu::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  FItems->GetChildren(proc, root);
}

// ---------------------------------------------------------------------------
// TPopupMenu

P1_CLASS_INFO(TPopupMenu, TMenu, &CreateComponent<C>, {
  Prop::Bool<C>("AutoPopup", &C::AutoPopup, &C::SetAutoPopup).Def(1),
  Prop::Event<C>("OnPopup", &C::OnPopup),
});

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TMenu::Notification(AComponent, Operation);
  // Forgets the popup component once it is freed; SetPopupComponent asked for this notice.
  if (Operation == opRemove && AComponent == FPopupComponent) FPopupComponent = nullptr;
}

std::vector<os::MenuItem> TPopupMenu::Prepare() {
  // OnPopup runs first, so a handler can change captions, visibility or the items themselves
  // before the list is taken.
  if (OnPopup) OnPopup(this);
  std::vector<os::MenuItem> shown;
  TMenuItem* root = Items();
  for (int i = 0; i < root->Count(); ++i) {
    TMenuItem* item = root->Items(i);
    if (item->Visible())
      shown.push_back(os::MenuItem{item->Caption(), item->Enabled(), item->Default(), item->Command()});
  }
  return shown;
}

bool TPopupMenu::DispatchCommand(uint32_t command) {
  // Looked up by name, not place: the item may have moved or gone since it was shown.
  TMenuItem* root = Items();
  // Command 0 names no item, so a chosen 0 clicks nothing. Only top-level items are searched.
  for (int i = 0; command && i < root->Count(); ++i) {
    TMenuItem* item = root->Items(i);
    if (item->Command() != command) continue;
    // A hidden item was not shown, so its command is not honoured.
    if (!item->Visible()) return false;
    item->Click();
    return true;
  }
  return false;
}

bool TPopupMenu::Open() {
  return gOpenPopups > 0;
}

void TPopupMenu::Popup(int X, int Y) {
  PopupAt(os::Point{X, Y});
}

void TPopupMenu::PopupAt(std::optional<os::Point> at, os::Window* owner) {
  // A second menu over the first would outlive it on screen and answer nothing.
  if (Open()) return;
  // The click runs only after the count has been lowered, so an OnClick handler may open another
  // popup.
  uint32_t chosen = 0;
  {
    ++gOpenPopups;
    // Closed lowers the count on every exit from the block, including the early return for an
    // empty menu and any exception from OnPopup or the platform.
    struct Closed {
      ~Closed() { --gOpenPopups; }
    } closed;
    const std::vector<os::MenuItem> shown = Prepare();
    if (shown.empty()) return;
    chosen = os::CurrentPlatform().PopupMenu(shown, owner, at);
  }
  // The menu is closed; the item may still have gone while it was open.
  DispatchCommand(chosen);
}
