// Popup menus: TPopupMenu and its TMenuItem tree.
//
// Items are components of their own, owned by the form like every other component;
// the menu only lists them. In the form stream they are written as the children of
// their menu (or of their parent item).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/Os.h"
#include "ui/Classes.h"

class TMenu;

class TMenuItem : public TComponent {
  P1_DECLARE_CLASS()
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  // UTF-8; "-" draws a separator line.
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& value) { FCaption = value; }
  bool Default() const { return FDefault; }
  void SetDefault(bool value) { FDefault = value; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }
  bool IsLine() const { return FCaption == "-"; }
  // Names the item to the system's menus: unique in the process, never reused.
  uint32_t Command() const { return FCommand; }

  // The sub-items, in order.
  int Count() const { return static_cast<int>(FItems.size()); }
  TMenuItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)); }
  int IndexOf(const TMenuItem* item) const;
  // Takes the item from any other parent and appends it here.
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);
  // The item this one hangs under (the menu's root item for a top-level item).
  TMenuItem* Parent() const { return FParent; }
  // The menu this item belongs to, through its parents; null for a loose item.
  TMenu* GetParentMenu() const;

  // Runs OnClick, as if the item had been chosen, when the item is enabled.
  virtual void Click();

  TNotifyEvent OnClick;

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* parent) override;
  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override;

 private:
  friend class TMenu;
  std::string FCaption;
  bool FDefault = false;
  bool FEnabled = true;
  bool FVisible = true;
  std::vector<TMenuItem*> FItems;  // not owned
  TMenuItem* FParent = nullptr;
  TMenu* FMenu = nullptr;  // set on a menu's root item only
  uint32_t FCommand;
};

class TMenu : public TComponent {
  P1_DECLARE_CLASS()
  explicit TMenu(TComponent* AOwner);
  ~TMenu() override;

  // The root item; its sub-items are the menu's top-level items.
  TMenuItem* Items() const { return FItems.get(); }

  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override;

 private:
  std::unique_ptr<TMenuItem> FItems;
};

class TPopupMenu : public TMenu {
  P1_DECLARE_CLASS()
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;

  bool AutoPopup() const { return FAutoPopup; }
  void SetAutoPopup(bool value) { FAutoPopup = value; }
  // The component that opened the menu last (set by whoever opens it).
  TComponent* PopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TComponent* value) {
    FPopupComponent = value;
    if (value) value->FreeNotification(this);
  }

  // Shows the visible top-level items at screen point X, Y and returns when the
  // menu has closed; then the chosen item's Click runs. One menu at a time: while
  // one is open, another Popup does nothing.
  virtual void Popup(int X, int Y);
  // As Popup, at `at` or, without it, at the pointer; `owner` is the window the
  // menu belongs to, if any.
  void PopupAt(std::optional<os::Point> at, os::Window* owner = nullptr);
  // Runs OnPopup and gives the items a menu would show now (the visible top-level
  // ones; the system's menus are flat).
  std::vector<os::MenuItem> Prepare();
  // Clicks the visible top-level item with that Command, if there still is one;
  // returns whether there was.
  bool DispatchCommand(uint32_t command);
  // Whether a popup menu is open in this process now.
  static bool Open();

  TNotifyEvent OnPopup;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  bool FAutoPopup = true;
  TComponent* FPopupComponent = nullptr;
};
