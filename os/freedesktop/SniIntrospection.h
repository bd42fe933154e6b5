// What the item's two bus objects share: the names they answer under, the
// descriptions of their interfaces, and the standard interfaces answered from
// those descriptions (Introspectable, Properties), with the replies and argument
// checks every method needs.
// Supports: Introspect, Properties.Get, GetAll and Set (refused: everything is
// read-only). Does not: Properties.PropertiesChanged for a property the object
// doesn't name itself.
#pragma once

#include <dbus/dbus.h>

#include <functional>
#include <span>
#include <string_view>

#include "os/freedesktop/DBus.h"

namespace os::freedesktop::sni {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemIface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuIface = "com.canonical.dbusmenu";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kPropsIface = "org.freedesktop.DBus.Properties";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* kUnknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";

// One interface of ours: its name, its properties in the order GetAll gives
// them, and its introspection data.
struct Interface {
  const char* Name;
  std::span<const char* const> Properties;
  const char* Xml;  // the <interface> element
};
extern const Interface kItemInterface;
extern const Interface kMenuInterface;

// An object of ours on the bus.
class BusObject {
 protected:
  explicit BusObject(dbus::Bus& bus) : bus_(bus), a_(bus.A()) {}
  ~BusObject() = default;

  // Writes property `name` as a variant into `w`; false for no such property.
  using PropertyFn = std::function<bool(dbus::Writer& w, std::string_view name)>;
  // Answers Introspect and the Properties calls of an object with interface
  // `iface`; false for any other call.
  bool Standard(DBusMessage* m, const Interface& iface, const PropertyFn& property);

  void Reply(DBusMessage* call, const std::function<void(dbus::Writer&)>& fill);
  void Error(DBusMessage* call, const char* name, const char* text);
  // Whether the call's arguments have `signature`; answers InvalidArgs otherwise.
  bool Args(DBusMessage* call, const char* signature);

  dbus::Bus& bus_;
  const dbus::Api& a_;
};

}  // namespace os::freedesktop::sni
