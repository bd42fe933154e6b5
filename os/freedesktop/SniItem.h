// The StatusNotifierItem's objects on the bus: the item at /StatusNotifierItem
// (interface org.kde.StatusNotifierItem) and its menu. Owning the bus name and
// registering with the watcher are the icon's business (StatusNotifier.cpp); the
// item answers whoever calls it, under the name it will be known by.
// Supports: every property of the item's interface that hosts read (the owner's
// picture as IconPixmap at the sizes trays show, NewIcon on each change, the owner's
// tip as ToolTip);
// Activate, ContextMenu and SecondaryActivate as presses on the icon at the host's
// point. Does not: Scroll, attention or overlay icons, more than one item per
// process (Exists: a second icon is the other kind).
//
// Peers: any program of the session may call the item, with any arguments; each
// method checks its signature (InvalidArgs otherwise).
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "os/Os.h"
#include "os/freedesktop/SniIntrospection.h"
#include "os/freedesktop/SniMenu.h"

namespace os::freedesktop::sni {

// What the item shows, and where a press on it goes: the icon that serves it.
// Press runs the icon owner's code, which may delete the item.
class ItemOwner : public MenuOwner {
 public:
  virtual os::PixelView Picture() const = 0;
  // The picture made for a size (os::TrayIconData::ImageAt); may be unset.
  virtual const std::function<std::vector<uint32_t>(int)>& PictureAt() const = 0;
  virtual const std::string& Tip() const = 0;
  virtual void Press(const os::TrayMouse& m) = 0;

 protected:
  ~ItemOwner() = default;
};

class Item final : private BusObject {
 public:
  Item(dbus::Bus& bus, ItemOwner& owner);
  ~Item();
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  // Whether both objects are on the bus.
  bool Ok() const { return ok_; }
  // Whether the process has an item already.
  static bool Exists();

  // The bus name a watcher knows the item by.
  const std::string& Name() const { return name_; }

  void IconChanged();
  void TipChanged();
  // Sends the properties `names` as changed.
  void PropertiesAgain(std::initializer_list<const char*> names);

 private:
  bool OnCall(DBusMessage* m);
  bool Property(dbus::Writer& w, std::string_view name);
  void WriteIconPixmaps(dbus::Writer& w);
  void Press(os::Button button, int x, int y);
  void Signal(const char* name);

  ItemOwner& owner_;
  std::string name_;
  bool ok_ = false;
  std::unique_ptr<MenuObject> menu_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for work posted to a later turn
};

}  // namespace os::freedesktop::sni
