/*
 * Serves the standard D-Bus interfaces for the StatusNotifierItem and dbusmenu objects. Standard
 * answers Introspect with fixed XML, Properties.Get and GetAll through a caller-supplied property
 * writer, and refuses Set. It returns false for any other method so the object's own handler can
 * take it. Reply, Error and Args are the helpers a handler uses: they honour the no-reply flag and
 * check the call's signature before any argument is read. Each Interface pairs an interface name
 * with its property list and XML fragment, and GetAll walks that list in order.
 */
#include "os/freedesktop/SniIntrospection.h"

#include <cstring>
#include <string>

namespace os::freedesktop::sni {
namespace {

using dbus::Reader;
using dbus::Writer;

constexpr const char* kIntrospectIface = "org.freedesktop.DBus.Introspectable";

// A fragment only: Standard prefixes "<node>" and appends kStandardXml, which closes the node.
constexpr const char* kItemXml = R"xml( <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="IconAccessibleDesc" type="s" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="AttentionAccessibleDesc" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
  <signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewAttentionIcon"/><signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/><signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
)xml";

constexpr const char* kMenuXml = R"xml( <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout"><arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/><arg type="as" name="propertyNames" direction="in"/><arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/></method>
  <method name="GetGroupProperties"><arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/><arg type="a(ia{sv})" name="properties" direction="out"/></method>
  <method name="GetProperty"><arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/><arg type="v" name="value" direction="out"/></method>
  <method name="Event"><arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/><arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/></method>
  <method name="EventGroup"><arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/></method>
  <method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
  <method name="AboutToShowGroup"><arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/></method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
 </interface>
)xml";

// Both objects close their introspection with the standard interfaces.
constexpr const char* kStandardXml = R"xml( <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  <method name="Set"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/></method>
 </interface>
 <interface name="org.freedesktop.DBus.Introspectable">
  <method name="Introspect"><arg type="s" direction="out"/></method>
 </interface>
 <interface name="org.freedesktop.DBus.Peer">
  <method name="Ping"/>
  <method name="GetMachineId"><arg type="s" direction="out"/></method>
 </interface>
</node>
)xml";

// GetAll reports properties in this order. Each name must be one the property callback writes, and
// should match kItemXml.
constexpr const char* kItemProperties[] = {"Category",
                                           "Id",
                                           "Title",
                                           "Status",
                                           "WindowId",
                                           "IconName",
                                           "IconThemePath",
                                           "IconPixmap",
                                           "IconAccessibleDesc",
                                           "OverlayIconName",
                                           "OverlayIconPixmap",
                                           "AttentionIconName",
                                           "AttentionIconPixmap",
                                           "AttentionMovieName",
                                           "AttentionAccessibleDesc",
                                           "ToolTip",
                                           "ItemIsMenu",
                                           "Menu"};
// Same role as kItemProperties, for the menu object, matching kMenuXml.
constexpr const char* kMenuProperties[] = {"Version", "TextDirection", "Status", "IconThemePath"};

}  // namespace

const Interface kItemInterface{kItemIface, kItemProperties, kItemXml};
const Interface kMenuInterface{kMenuIface, kMenuProperties, kMenuXml};

bool BusObject::Standard(DBusMessage* m, const Interface& iface, const PropertyFn& property) {
  // Introspect is claimed (true) even when the signature check fails; in that case Args has
  // already sent the InvalidArgs error.
  if (a_.dbus_message_is_method_call(m, kIntrospectIface, "Introspect")) {
    if (Args(m, "")) Reply(m, [&](Writer& w) { w.Str(std::string("<node>\n") + iface.Xml + kStandardXml); });
    return true;
  }
  auto is = [&](const char* method) { return a_.dbus_message_is_method_call(m, kPropsIface, method); };
  std::string asked, name;
  // args is built before the method is known. Get and GetAll read from it only after Args has
  // confirmed the signature.
  Reader args(a_, m);
  if (is("Get")) {
    if (!Args(m, "ss")) return true;
    args.Str(asked);
    args.Next();
    args.Str(name);
    dbus::Message r(a_.dbus_message_new_method_return(m));
    if (!r) return true;
    bool found = false;
    // An empty interface name matches any interface, so Get("", "Id") is answered like
    // Get("org.kde.StatusNotifierItem", "Id") on the item. The callback writes the value into the
    // return and reports whether it knew the name.
    if (asked == iface.Name || asked.empty()) {
      Writer w(a_, r.get());
      found = property(w, name);
    }
    // An unknown property or interface discards the half-built return and sends UnknownProperty
    // instead. A found value is sent only if the caller wants a reply.
    if (!found)
      Error(m, kUnknownProperty, "no such property");
    else if (!a_.dbus_message_get_no_reply(m))
      bus_.Send(std::move(r));
    return true;
  }
  if (is("GetAll")) {
    if (!Args(m, "s")) return true;
    args.Str(asked);
    Reply(m, [&](Writer& w) {
      // The dictionary is opened before the interface test, so GetAll for another interface still
      // replies with an empty a{sv}.
      Writer dict = w.Open(DBUS_TYPE_ARRAY, "{sv}");
      if (asked != iface.Name && !asked.empty()) return;
      for (const char* n : iface.Properties) {
        // Each entry closes when it goes out of scope at the end of its iteration, before the next
        // one is opened.
        Writer entry = dict.Open(DBUS_TYPE_DICT_ENTRY, nullptr);
        entry.Str(n);
        // The callback's result is not checked here, so every listed name must be one it writes.
        property(entry, n);
      }
    });
    return true;
  }
  if (is("Set")) {
    if (Args(m, "ssv"))
      Error(m, "org.freedesktop.DBus.Error.PropertyReadOnly", "the properties are read-only");
    return true;
  }
  // Not a standard method: the caller's handler decides.
  return false;
}

void BusObject::Reply(DBusMessage* call, const std::function<void(Writer&)>& fill) {
  // With the no-reply flag set, no return is built and fill is never called.
  if (a_.dbus_message_get_no_reply(call)) return;
  dbus::Message r(a_.dbus_message_new_method_return(call));
  if (!r) return;
  // A null fill sends an empty return.
  if (fill) {
    Writer w(a_, r.get());
    fill(w);
  }
  bus_.Send(std::move(r));
}

void BusObject::Error(DBusMessage* call, const char* name, const char* text) {
  if (a_.dbus_message_get_no_reply(call)) return;
  bus_.Send(dbus::Message(a_.dbus_message_new_error(call, name, text)));
}

bool BusObject::Args(DBusMessage* call, const char* signature) {
  // The signature must match exactly. For example, Get expects "ss", so a call carrying "s" or
  // "sss" gets InvalidArgs with "the arguments must be (ss)", and false is returned.
  const char* s = a_.dbus_message_get_signature(call);
  if (s && std::strcmp(s, signature) == 0) return true;
  Error(call, kInvalidArgs, (std::string("the arguments must be (") + signature + ")").c_str());
  return false;
}

}  // namespace os::freedesktop::sni
