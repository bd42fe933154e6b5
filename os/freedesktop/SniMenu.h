// The item's menu on the bus: a com.canonical.dbusmenu object at /MenuBar.
// Supports: GetLayout, GetGroupProperties, GetProperty, Event, EventGroup,
// AboutToShow, AboutToShowGroup and LayoutUpdated over a flat menu. Does not:
// sub-menus, icons or shortcuts of items, ItemsPropertiesUpdated (a change is a
// new layout).
//
// The icon's owner builds the menu (MenuOwner::Menu) when the host is about to
// show it, and hears the choice by the item's id, so an id names the same item
// from registration on, whatever was shown. Building runs the owner's code, so it
// happens on a later turn of the loop, outside the bus's dispatch (the owner may
// run a modal loop or delete the icon); a call that needs the menu built is
// answered from there.
//
// Peers: any program of the session may call the menu, with any arguments. Each
// method checks its signature (InvalidArgs otherwise), and the work of one call is
// bounded by what the menu holds and the call's own size, never a product of the two.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "os/Os.h"
#include "os/freedesktop/SniIntrospection.h"
#include "os/freedesktop/SniModel.h"

namespace os::freedesktop::sni {

// Where the menu's items come from, and where a choice goes. Both run the icon
// owner's code, which may delete the menu object.
class MenuOwner {
 public:
  virtual std::vector<os::MenuItem> Menu() = 0;
  virtual void MenuChoice(uint32_t id) = 0;

 protected:
  ~MenuOwner() = default;
};

class MenuObject final : private BusObject {
 public:
  MenuObject(dbus::Bus& bus, MenuOwner& owner);
  ~MenuObject();
  MenuObject(const MenuObject&) = delete;
  MenuObject& operator=(const MenuObject&) = delete;
  bool Ok() const { return ok_; }

 private:
  bool OnCall(DBusMessage* m);
  bool Property(dbus::Writer& w, std::string_view name);
  void WriteLayout(dbus::Writer& parent, int32_t id, bool children, unsigned keys);
  void WriteProps(dbus::Writer& dict, int32_t id, unsigned keys);
  void WriteValue(dbus::Writer& variantParent, int32_t id, MenuKey key);
  // Runs `answer` on a later turn, once the menu has been built (anew, when `rebuild`).
  void WithMenu(DBusMessage* call, bool rebuild, std::function<void(DBusMessage*, bool changed)> answer);
  void Refresh();
  void Choose(int32_t id);
  void LayoutUpdated();

  MenuOwner& owner_;
  MenuModel menu_;
  bool ok_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for work posted to a later turn
};

}  // namespace os::freedesktop::sni
