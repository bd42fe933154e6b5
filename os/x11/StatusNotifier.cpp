// The notification-area icon where the desktop hosts StatusNotifierItems (the
// panels of most current desktops, and every Wayland one): an item on the session
// bus with a com.canonical.dbusmenu menu, registered with the
// org.kde.StatusNotifierWatcher. Where there is no watcher the XEmbed icon
// (Tray.cpp) serves, and the icon moves between the two as watchers come and go.
//
// Supports: the item's Id, Title, Status, Category, ItemIsMenu, Menu, IconPixmap
// (the current frame, and NewIcon on each change), a ToolTip with the component's
// tip when it has one; Activate, ContextMenu and SecondaryActivate as presses on
// the icon; the menu's GetLayout, GetGroupProperties, GetProperty, Event,
// EventGroup, AboutToShow, AboutToShowGroup and LayoutUpdated; a watcher that
// restarts (registered again) or goes for good (XEmbed after a grace period); a
// bus that goes away (XEmbed). Does not: Scroll, attention or overlay icons, more
// than one item per process (a second icon uses XEmbed), sub-menus (the popup
// menus are flat).
//
// The menu. The component opens its popup menu from a press on the icon, through
// Platform::PopupMenu. So that the host's menu runs exactly the same commands,
// the item asks the component the same way: for the layout it delivers a press
// while the platform is in "record" mode, in which PopupMenu notes the items and
// returns -1 at once; for a chosen item it delivers the press again with the
// choice pending, and PopupMenu returns that index when the items are still the
// ones the host was shown (else nothing runs and the host gets a new revision).
// An id is the popup index + 1, separators included, so ids never need a table.
//
// Re-entrancy: libdbus never dispatches inside a dispatch, so anything that may
// run a modal loop (a press that opens our own popup, a command) is posted to the
// next turn of the event loop and the call is answered first.
#include <dbus/dbus.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/x11/DBus.h"
#include "os/x11/EventLoop.h"
#include "os/x11/Services.h"
#include "os/x11/SniModel.h"

namespace os::x11 {
namespace {

using dbus::Bus;
using dbus::Reader;
using dbus::Writer;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemIface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuIface = "com.canonical.dbusmenu";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kPropsIface = "org.freedesktop.DBus.Properties";
constexpr const char* kIntrospectIface = "org.freedesktop.DBus.Introspectable";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* kUnknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";
constexpr const char* kAppName = "Project1";
constexpr int kCallTimeoutMs = 5000;
// A watcher that comes back within this is a restart: the item stays an item.
constexpr unsigned kWatcherGraceMs = 3000;
constexpr int kRegisterAttempts = 10;
constexpr unsigned kRegisterRetryMs = 300;

// A right click reads and runs the component's menu.
constexpr os::TrayMouse kRightDown{os::TrayMouse::Down, os::Button::Right};
constexpr os::TrayMouse kRightUp{os::TrayMouse::Up, os::Button::Right};

constexpr const char* kItemIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="IconAccessibleDesc" type="s" access="read"/>
  <property name="AttentionAccessibleDesc" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewAttentionIcon"/><signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/><signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
)xml";

constexpr const char* kMenuIntrospection = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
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

// Both objects close their introspection with the properties interface.
constexpr const char* kPropertiesIntrospection = R"xml( <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
 </interface>
</node>
)xml";

// ---------------------------------------------------------------------------
// The platform side of the host's menu (see the top of the file).

struct HostMenu {
  enum Mode { Off, Record, Choose } mode = Off;
  std::optional<os::Point> pointer;  // where the host was clicked, while a press is delivered
  // Record: what the popup was given. Choose: the choice and what it is valid for.
  bool asked = false;
  std::vector<os::MenuItem> items;
  int choice = -1;
  const sni::MenuModel* shown = nullptr;
  bool stale = false;

  static HostMenu& Get() {
    static HostMenu m;
    return m;
  }
};

// The item's bus name: KDE's form, which every host and watcher knows.
std::string ServiceName() {
  return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
}

class SniItem;
SniItem* activeItem = nullptr;  // the one item of the process

// The state of one icon: which side shows it, and what it shows.
class HybridTray final : public os::TrayIcon, public std::enable_shared_from_this<HybridTray> {
 public:
  explicit HybridTray(os::TrayListener& l) : listener_(l) {}
  ~HybridTray() override;

  bool Add(const os::TrayIconData& d) override;
  bool Modify(const os::TrayIconData& d) override;
  bool Delete() override;
  bool Shown() const override {
    if (side_ == Side::XEmbed) return xembed_ && xembed_->Shown();
    return side_ == Side::Sni && present_;
  }

  void Start();  // from the loop's first turn

  // From the item.
  void WatcherAppeared();
  void WatcherGone();
  void BusLost() { ToXEmbed(); }
  void Deliver(const os::TrayMouse& m);
  const std::vector<uint32_t>& Pixels() const { return pixels_; }
  int PixW() const { return w_; }
  int PixH() const { return h_; }
  const std::string& Tip() const { return tip_; }

 private:
  enum class Side { Probing, Sni, XEmbed };
  void ToXEmbed();
  void ToSni();
  os::TrayIconData Data() const;
  bool Store(const os::TrayIconData& d);  // returns whether the pixels changed

  os::TrayListener& listener_;
  Side side_ = Side::Probing;
  bool present_ = false;
  std::vector<uint32_t> pixels_;
  int w_ = 0, h_ = 0;
  std::string tip_;
  std::unique_ptr<os::TrayIcon> xembed_;
  std::unique_ptr<SniItem> item_;
  std::unique_ptr<os::Timer> grace_;
};

// The bus objects of one icon.
class SniItem {
 public:
  SniItem(Bus& bus, HybridTray& tray);
  ~SniItem();
  bool Ok() const { return ok_; }

  void Show();  // owns the name and registers with the watcher
  void Hide();  // gives the name up: the watcher drops the item
  void IconChanged();
  void NeededPropertiesChanged();
  void TipChanged();
  void WatcherBack() {
    if (shown_ && nameOwned_) RegisterWithWatcher();
  }

 private:
  void RegisterWithWatcher(int attempt = 1);
  bool OnItem(DBusMessage* m);
  bool OnMenu(DBusMessage* m);
  void ItemProperty(Writer& variantParent, const std::string& name, bool& found);
  void ItemProperties(Writer& dict);
  void MenuProperty(Writer& w, const std::string& name, bool& found);
  // Writes the value of `name` under its parent and says whether there is one.
  using PropertyWriter = void (SniItem::*)(Writer&, const std::string&, bool&);
  // Answers Properties.Get; `ours` says whether the interface asked for is this object's.
  void ReplyProperty(DBusMessage* call, bool ours, const std::string& name, PropertyWriter write);
  void WriteProperties(Writer& dict, std::initializer_list<const char*> names, PropertyWriter write);
  void WriteItemLayout(Writer& parent, int32_t id, int depth, const std::vector<std::string>& props);
  std::vector<std::string> MenuItemKeys(int32_t id) const;
  void WriteMenuValue(Writer& variantParent, int32_t id, const std::string& key);
  void WriteItemProps(Writer& dict, int32_t id, const std::vector<std::string>& props);
  void Record();
  void Choose(int index);
  void Press(os::Button button, int x, int y);
  void Signal(const char* path, const char* iface, const char* name);
  void LayoutUpdated();
  void Reply(DBusMessage* call, const std::function<void(Writer&)>& fill);
  void Error(DBusMessage* call, const char* name, const char* text);

  Bus& bus_;
  const dbus::Api& a_;
  HybridTray& tray_;
  std::string name_ = ServiceName();
  bool ok_ = false;
  bool shown_ = false;
  bool nameOwned_ = false;
  unsigned generation_ = 0;  // replies to an older Show or Hide are not acted on
  sni::MenuModel menu_;
  bool menuRead_ = false;
  std::unique_ptr<os::Timer> retry_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---------------------------------------------------------------------------
// SniItem

SniItem::SniItem(Bus& bus, HybridTray& tray) : bus_(bus), a_(bus.A()), tray_(tray) {
  ok_ = bus_.Register(kItemPath, [this](DBusMessage* m) { return OnItem(m); }) &&
        bus_.Register(kMenuPath, [this](DBusMessage* m) { return OnMenu(m); });
  if (ok_) activeItem = this;
}

SniItem::~SniItem() {
  *alive_ = false;
  if (shown_) Hide();
  bus_.Unregister(kItemPath);
  bus_.Unregister(kMenuPath);
  bus_.Flush();  // the name is given up before the program ends
  if (activeItem == this) activeItem = nullptr;
}

void SniItem::Show() {
  if (shown_) return;
  shown_ = true;
  const unsigned gen = ++generation_;
  auto m = bus_.MethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "RequestName");
  Writer(a_, m.get()).Str(name_).U32(DBUS_NAME_FLAG_DO_NOT_QUEUE);
  bus_.Call(std::move(m), kCallTimeoutMs, [this, gen, alive = alive_](DBusMessage* reply) {
    if (!*alive || gen != generation_) return;
    uint32_t result = 0;
    Reader(a_, reply).U32(result);
    if (result != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER && result != DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER) {
      tray_.BusLost();  // someone else holds our name: show the icon the other way
      return;
    }
    nameOwned_ = true;
    RegisterWithWatcher();
  });
}

void SniItem::Hide() {
  retry_.reset();
  if (!shown_) return;
  shown_ = false;
  nameOwned_ = false;
  ++generation_;
  auto m = bus_.MethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ReleaseName");
  Writer(a_, m.get()).Str(name_);
  bus_.Call(std::move(m), kCallTimeoutMs, nullptr);
}

void SniItem::RegisterWithWatcher(int attempt) {
  retry_.reset();
  auto m = bus_.MethodCall(kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem");
  Writer(a_, m.get()).Str(name_);
  const unsigned gen = generation_;
  bus_.Call(std::move(m), kCallTimeoutMs, [this, gen, attempt, alive = alive_](DBusMessage* reply) {
    // A watcher that has just taken its name may not serve its object yet: try
    // again a little later (one that is gone for good says so by NameOwnerChanged).
    if (reply && *alive && gen == generation_) NeededPropertiesChanged();
    if (reply || !*alive || gen != generation_ || !shown_ || attempt >= kRegisterAttempts) return;
    retry_ = os::CurrentPlatform().CreateTimer(kRegisterRetryMs,
                                               [this, attempt] { RegisterWithWatcher(attempt + 1); });
  });
}

// GNOME's AppIndicator extension reads the item (GetAll) and watches our name; when
// our answer comes before the name's owner, the watch wipes Id and Menu from its
// copy, and a second read of them a second later fails inside the extension,
// which then drops the item. It answers RegisterStatusNotifierItem only after it
// has started both, so properties sent once that answer is here reach it after
// the wipe and restore them.
void SniItem::NeededPropertiesChanged() {
  dbus::Message m(a_.dbus_message_new_signal(kItemPath, kPropsIface, "PropertiesChanged"));
  if (!m) return;
  Writer w(a_, m.get());
  w.Str(kItemIface);
  {
    Writer dict = w.Open(DBUS_TYPE_ARRAY, "{sv}");
    WriteProperties(dict, {"Id", "Menu"}, &SniItem::ItemProperty);
  }
  w.Open(DBUS_TYPE_ARRAY, "s");
  bus_.Send(std::move(m));
}

void SniItem::IconChanged() {
  if (shown_) Signal(kItemPath, kItemIface, "NewIcon");
}

void SniItem::TipChanged() {
  if (shown_) Signal(kItemPath, kItemIface, "NewToolTip");
}

void SniItem::Signal(const char* path, const char* iface, const char* name) {
  bus_.Send(dbus::Message(a_.dbus_message_new_signal(path, iface, name)));
}

void SniItem::LayoutUpdated() {
  dbus::Message m(a_.dbus_message_new_signal(kMenuPath, kMenuIface, "LayoutUpdated"));
  if (!m) return;
  Writer(a_, m.get()).U32(menu_.Revision()).I32(0);
  bus_.Send(std::move(m));
}

void SniItem::Reply(DBusMessage* call, const std::function<void(Writer&)>& fill) {
  if (a_.dbus_message_get_no_reply(call)) return;
  dbus::Message r(a_.dbus_message_new_method_return(call));
  if (!r) return;
  if (fill) {
    Writer w(a_, r.get());
    fill(w);
  }
  bus_.Send(std::move(r));
}

void SniItem::Error(DBusMessage* call, const char* name, const char* text) {
  if (a_.dbus_message_get_no_reply(call)) return;
  bus_.Send(dbus::Message(a_.dbus_message_new_error(call, name, text)));
}

void SniItem::Press(os::Button button, int x, int y) {
  // Later, outside the dispatch: the press may run our own popup menu modally.
  Post([this, button, x, y, alive = alive_] {
    if (!*alive) return;
    HostMenu& h = HostMenu::Get();
    if (x || y) h.pointer = os::Point{x, y};
    tray_.Deliver(os::TrayMouse{os::TrayMouse::Down, button});
    if (*alive) tray_.Deliver(os::TrayMouse{os::TrayMouse::Up, button});
    h.pointer.reset();
  });
}

void SniItem::Record() {
  HostMenu& h = HostMenu::Get();
  h = HostMenu{};
  h.mode = HostMenu::Record;
  tray_.Deliver(kRightDown);
  tray_.Deliver(kRightUp);
  // No popup at all (no menu, the component disabled): an empty menu.
  std::vector<os::MenuItem> items = h.asked ? std::move(h.items) : std::vector<os::MenuItem>{};
  h = HostMenu{};
  menuRead_ = true;
  if (menu_.Update(items)) LayoutUpdated();
}

void SniItem::Choose(int index) {
  Post([this, index, alive = alive_] {
    if (!*alive) return;
    HostMenu& h = HostMenu::Get();
    h = HostMenu{};
    h.mode = HostMenu::Choose;
    h.choice = index;
    h.shown = &menu_;
    tray_.Deliver(kRightDown);  // runs the command, which may end the program's loop
    if (!*alive) return;
    tray_.Deliver(kRightUp);
    const bool stale = h.stale;
    std::vector<os::MenuItem> now = std::move(h.items);
    h = HostMenu{};
    if (stale && *alive && menu_.Update(now)) LayoutUpdated();
  });
}

bool SniItem::OnItem(DBusMessage* m) {
  if (a_.dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
  auto is = [&](const char* iface, const char* method) {
    return a_.dbus_message_is_method_call(m, iface, method);
  };
  Reader args(a_, m);
  int32_t x = 0, y = 0;
  if (is(kItemIface, "Activate") || is(kItemIface, "ContextMenu") || is(kItemIface, "SecondaryActivate")) {
    args.I32(x);
    args.Next();
    args.I32(y);
    if (is(kItemIface, "Activate"))
      Press(os::Button::Left, x, y);
    else if (is(kItemIface, "ContextMenu"))
      Press(os::Button::Right, x, y);
    else
      Press(os::Button::Middle, x, y);
    Reply(m, nullptr);
    return true;
  }
  if (is(kItemIface, "Scroll") || is(kItemIface, "ProvideXdgActivationToken")) {
    Reply(m, nullptr);
    return true;
  }
  if (is(kPropsIface, "Get")) {
    std::string iface, name;
    args.Str(iface);
    args.Next();
    args.Str(name);
    ReplyProperty(m, iface == kItemIface || iface.empty(), name, &SniItem::ItemProperty);
    return true;
  }
  if (is(kPropsIface, "GetAll")) {
    std::string iface;
    args.Str(iface);
    Reply(m, [&](Writer& w) {
      Writer dict = w.Open(DBUS_TYPE_ARRAY, "{sv}");
      if (iface == kItemIface || iface.empty()) ItemProperties(dict);
    });
    return true;
  }
  if (is(kPropsIface, "Set")) {
    Error(m, "org.freedesktop.DBus.Error.PropertyReadOnly", "the item's properties are read-only");
    return true;
  }
  if (is(kIntrospectIface, "Introspect")) {
    Reply(m, [](Writer& w) { w.Str(std::string(kItemIntrospection) + kPropertiesIntrospection); });
    return true;
  }
  return false;
}

void SniItem::ItemProperties(Writer& dict) {
  WriteProperties(dict,
                  {"Category", "Id", "Title", "Status", "WindowId", "IconName", "IconThemePath", "IconPixmap",
                   "OverlayIconName", "OverlayIconPixmap", "AttentionIconName", "AttentionIconPixmap",
                   "AttentionMovieName", "IconAccessibleDesc", "AttentionAccessibleDesc", "ToolTip",
                   "ItemIsMenu", "Menu"},
                  &SniItem::ItemProperty);
}

void SniItem::WriteProperties(Writer& dict, std::initializer_list<const char*> names, PropertyWriter write) {
  for (const char* name : names) {
    Writer entry = dict.Open(DBUS_TYPE_DICT_ENTRY, nullptr);
    entry.Str(name);
    bool found = false;
    (this->*write)(entry, name, found);
  }
}

void SniItem::ReplyProperty(DBusMessage* call, bool ours, const std::string& name, PropertyWriter write) {
  dbus::Message r(a_.dbus_message_new_method_return(call));
  if (!r) return;
  bool found = false;
  if (ours) {
    Writer w(a_, r.get());
    (this->*write)(w, name, found);
  }
  if (found)
    bus_.Send(std::move(r));
  else
    Error(call, kUnknownProperty, "no such property");
}

void WritePixmaps(Writer& array, const std::vector<sni::Pixmap>& pixmaps) {
  for (const sni::Pixmap& p : pixmaps) {
    Writer s = array.Open(DBUS_TYPE_STRUCT, nullptr);
    s.I32(p.Width).I32(p.Height).Bytes(p.Bytes.data(), p.Bytes.size());
  }
}

// Writes property `name` as a variant into `w`.
void SniItem::ItemProperty(Writer& w, const std::string& name, bool& found) {
  found = true;
  auto str = [&](std::string_view v) { w.Open(DBUS_TYPE_VARIANT, "s").Str(v); };
  if (name == "Category") {
    str("ApplicationStatus");
  } else if (name == "Id" || name == "Title") {
    str(kAppName);
  } else if (name == "IconAccessibleDesc" || name == "AttentionAccessibleDesc") {
    // What a screen reader says for the icon. GNOME's extension reads the first
    // again on every NewIcon and logs an error when there is none; it must be in
    // GetAll's answer too, or each read fails in the extension all the same.
    str(kAppName);
  } else if (name == "Status") {
    str("Active");
  } else if (name == "WindowId") {
    w.Open(DBUS_TYPE_VARIANT, "i").I32(0);
  } else if (name == "IconName" || name == "IconThemePath" || name == "OverlayIconName" ||
             name == "AttentionIconName" || name == "AttentionMovieName") {
    str("");
  } else if (name == "IconPixmap") {
    os::PixelView v{tray_.Pixels().data(), tray_.PixW(), tray_.PixH(), tray_.PixW()};
    Writer var = w.Open(DBUS_TYPE_VARIANT, "a(iiay)");
    Writer array = var.Open(DBUS_TYPE_ARRAY, "(iiay)");
    WritePixmaps(array, sni::IconPixmaps(v));
  } else if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
    Writer var = w.Open(DBUS_TYPE_VARIANT, "a(iiay)");
    var.Open(DBUS_TYPE_ARRAY, "(iiay)");
  } else if (name == "ToolTip") {
    // The component's tip, empty when it shows none.
    Writer var = w.Open(DBUS_TYPE_VARIANT, "(sa(iiay)ss)");
    Writer s = var.Open(DBUS_TYPE_STRUCT, nullptr);
    s.Str("");
    s.Open(DBUS_TYPE_ARRAY, "(iiay)");
    s.Str(tray_.Tip()).Str("");
  } else if (name == "ItemIsMenu") {
    w.Open(DBUS_TYPE_VARIANT, "b").Bool(true);
  } else if (name == "Menu") {
    w.Open(DBUS_TYPE_VARIANT, "o").Path(kMenuPath);
  } else {
    found = false;
  }
}

void SniItem::MenuProperty(Writer& w, const std::string& name, bool& found) {
  found = true;
  if (name == "Version") {
    w.Open(DBUS_TYPE_VARIANT, "u").U32(3);
  } else if (name == "TextDirection") {
    w.Open(DBUS_TYPE_VARIANT, "s").Str("ltr");
  } else if (name == "Status") {
    w.Open(DBUS_TYPE_VARIANT, "s").Str("normal");
  } else if (name == "IconThemePath") {
    w.Open(DBUS_TYPE_VARIANT, "as").Open(DBUS_TYPE_ARRAY, "s");
  } else {
    found = false;
  }
}

std::vector<std::string> SniItem::MenuItemKeys(int32_t id) const {
  if (id == 0) return {"children-display"};
  if (menu_.Items()[static_cast<size_t>(id - 1)].Caption == "-") return {"type"};
  return {"label", "enabled", "visible"};
}

void SniItem::WriteMenuValue(Writer& w, int32_t id, const std::string& key) {
  if (key == "children-display") {
    w.Open(DBUS_TYPE_VARIANT, "s").Str("submenu");
  } else if (key == "type") {
    w.Open(DBUS_TYPE_VARIANT, "s").Str("separator");
  } else {
    const os::MenuItem& item = menu_.Items()[static_cast<size_t>(id - 1)];
    if (key == "label")
      w.Open(DBUS_TYPE_VARIANT, "s").Str(sni::Label(item.Caption));
    else
      w.Open(DBUS_TYPE_VARIANT, "b").Bool(key == "enabled" ? item.Enabled : true);
  }
}

void SniItem::WriteItemProps(Writer& dict, int32_t id, const std::vector<std::string>& props) {
  for (const std::string& key : MenuItemKeys(id)) {
    if (!props.empty() && std::find(props.begin(), props.end(), key) == props.end()) continue;
    Writer e = dict.Open(DBUS_TYPE_DICT_ENTRY, nullptr);
    e.Str(key);
    WriteMenuValue(e, id, key);
  }
}

void SniItem::WriteItemLayout(Writer& parent, int32_t id, int depth, const std::vector<std::string>& props) {
  Writer s = parent.Open(DBUS_TYPE_STRUCT, nullptr);
  s.I32(id);
  {
    Writer dict = s.Open(DBUS_TYPE_ARRAY, "{sv}");
    WriteItemProps(dict, id, props);
  }
  Writer children = s.Open(DBUS_TYPE_ARRAY, "v");
  if (id != 0 || depth == 0) return;
  for (int32_t child = 1; child <= static_cast<int32_t>(menu_.Items().size()); ++child) {
    Writer v = children.Open(DBUS_TYPE_VARIANT, "(ia{sv}av)");
    WriteItemLayout(v, child, depth - 1, props);
  }
}

std::vector<std::string> ReadStrings(Reader r) {
  std::vector<std::string> out;
  for (std::string s; r.Type() == DBUS_TYPE_STRING; r.Next())
    if (r.Str(s)) out.push_back(s);
  return out;
}

std::vector<int32_t> ReadInts(Reader r) {
  std::vector<int32_t> out;
  for (int32_t v = 0; r.Type() == DBUS_TYPE_INT32; r.Next())
    if (r.I32(v)) out.push_back(v);
  return out;
}

bool SniItem::OnMenu(DBusMessage* m) {
  if (a_.dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
  auto is = [&](const char* iface, const char* method) {
    return a_.dbus_message_is_method_call(m, iface, method);
  };
  Reader args(a_, m);
  if (is(kMenuIface, "GetLayout")) {
    int32_t parent = 0, depth = -1;
    args.I32(parent);
    args.Next();
    args.I32(depth);
    args.Next();
    std::vector<std::string> props = ReadStrings(args.Recurse());
    if (!menuRead_) Record();
    if (!menu_.Known(parent)) {
      Error(m, kInvalidArgs, "no such menu item");
      return true;
    }
    Reply(m, [&](Writer& w) {
      w.U32(menu_.Revision());
      WriteItemLayout(w, parent, depth, props);
    });
    return true;
  }
  if (is(kMenuIface, "GetGroupProperties")) {
    std::vector<int32_t> ids = ReadInts(args.Recurse());
    args.Next();
    std::vector<std::string> props = ReadStrings(args.Recurse());
    if (!menuRead_) Record();
    if (ids.empty())
      for (int32_t id = 0; id <= static_cast<int32_t>(menu_.Items().size()); ++id) ids.push_back(id);
    Reply(m, [&](Writer& w) {
      Writer array = w.Open(DBUS_TYPE_ARRAY, "(ia{sv})");
      for (int32_t id : ids) {
        if (!menu_.Known(id)) continue;
        Writer s = array.Open(DBUS_TYPE_STRUCT, nullptr);
        s.I32(id);
        Writer dict = s.Open(DBUS_TYPE_ARRAY, "{sv}");
        WriteItemProps(dict, id, props);
      }
    });
    return true;
  }
  if (is(kMenuIface, "GetProperty")) {
    int32_t id = 0;
    std::string name;
    args.I32(id);
    args.Next();
    args.Str(name);
    if (!menuRead_) Record();
    if (!menu_.Known(id)) {
      Error(m, kInvalidArgs, "no such menu item");
      return true;
    }
    const auto keys = MenuItemKeys(id);
    if (std::find(keys.begin(), keys.end(), name) == keys.end()) {
      Error(m, kUnknownProperty, "the item has no such property");
      return true;
    }
    Reply(m, [&](Writer& w) { WriteMenuValue(w, id, name); });
    return true;
  }
  if (is(kMenuIface, "Event") || is(kMenuIface, "EventGroup")) {
    // Each event: id, eventId, data, timestamp; only "clicked" does anything.
    std::vector<int32_t> errors;
    auto event = [&](Reader r) {
      int32_t id = 0;
      std::string what;
      r.I32(id);
      r.Next();
      r.Str(what);
      if (!menu_.Known(id)) {
        errors.push_back(id);
        return;
      }
      if (what != "clicked") return;
      const int index = menu_.IndexOf(id);
      if (index >= 0) Choose(index);
    };
    if (is(kMenuIface, "Event")) {
      event(args);
      if (!errors.empty())
        Error(m, kInvalidArgs, "no such menu item");
      else
        Reply(m, nullptr);
      return true;
    }
    for (Reader list = args.Recurse(); list.Type() == DBUS_TYPE_STRUCT; list.Next()) event(list.Recurse());
    Reply(m, [&](Writer& w) {
      Writer array = w.Open(DBUS_TYPE_ARRAY, "i");
      for (int32_t id : errors) array.I32(id);
    });
    return true;
  }
  if (is(kMenuIface, "AboutToShow")) {
    int32_t id = 0;
    args.I32(id);
    const uint32_t before = menu_.Revision();
    if (id == 0) Record();  // the host is about to open the menu: as a press on the icon
    Reply(m, [&](Writer& w) { w.Bool(menu_.Revision() != before); });
    return true;
  }
  if (is(kMenuIface, "AboutToShowGroup")) {
    std::vector<int32_t> ids = ReadInts(args.Recurse());
    const uint32_t before = menu_.Revision();
    if (std::find(ids.begin(), ids.end(), 0) != ids.end()) Record();
    Reply(m, [&](Writer& w) {
      {
        Writer updates = w.Open(DBUS_TYPE_ARRAY, "i");
        if (menu_.Revision() != before) updates.I32(0);
      }
      Writer errs = w.Open(DBUS_TYPE_ARRAY, "i");
      for (int32_t id : ids)
        if (!menu_.Known(id)) errs.I32(id);
    });
    return true;
  }
  if (is(kPropsIface, "Get") || is(kPropsIface, "GetAll")) {
    std::string iface, name;
    args.Str(iface);
    args.Next();
    args.Str(name);
    if (is(kPropsIface, "GetAll")) {
      Reply(m, [&](Writer& w) {
        Writer dict = w.Open(DBUS_TYPE_ARRAY, "{sv}");
        if (iface != kMenuIface && !iface.empty()) return;
        WriteProperties(dict, {"Version", "TextDirection", "Status", "IconThemePath"},
                        &SniItem::MenuProperty);
      });
      return true;
    }
    ReplyProperty(m, iface == kMenuIface || iface.empty(), name, &SniItem::MenuProperty);
    return true;
  }
  if (is(kIntrospectIface, "Introspect")) {
    Reply(m, [](Writer& w) { w.Str(std::string(kMenuIntrospection) + kPropertiesIntrospection); });
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The watcher, seen from the bus: one listener for the process.

struct WatcherWatch {
  bool started = false;
  std::vector<std::weak_ptr<HybridTray>> trays;

  static WatcherWatch& Get() {
    static WatcherWatch w;
    return w;
  }

  template <class Fn>
  void Each(Fn fn) {
    std::erase_if(trays, [](auto& w) { return w.expired(); });
    auto copy = trays;
    for (auto& w : copy)
      if (auto t = w.lock()) fn(*t);
  }

  void Start(Bus& bus) {
    if (started) return;
    started = true;
    const dbus::Api& a = bus.A();
    bus.AddListener([&a](DBusMessage* m) {
      WatcherWatch& w = Get();
      if (a.dbus_message_is_signal(m, "org.freedesktop.DBus.Local", "Disconnected")) {
        w.Each([](HybridTray& t) { t.BusLost(); });
        return;
      }
      if (!a.dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) return;
      std::string name, before, after;
      Reader r(a, m);
      r.Str(name);
      r.Next();
      r.Str(before);
      r.Next();
      r.Str(after);
      if (name != kWatcher) return;
      if (after.empty())
        w.Each([](HybridTray& t) { t.WatcherGone(); });
      else
        w.Each([](HybridTray& t) { t.WatcherAppeared(); });
    });
    auto m = bus.MethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
    std::string rule = std::string("type='signal',sender='") + DBUS_SERVICE_DBUS + "',interface='" +
                       DBUS_INTERFACE_DBUS + "',member='NameOwnerChanged',arg0='" + kWatcher + "'";
    Writer(a, m.get()).Str(rule);
    bus.Call(std::move(m), kCallTimeoutMs, nullptr);
  }
};

// ---------------------------------------------------------------------------
// HybridTray

HybridTray::~HybridTray() {
  if (present_) Delete();
  item_.reset();
  xembed_.reset();
}

os::TrayIconData HybridTray::Data() const {
  os::TrayIconData d;
  d.Image = {pixels_.data(), w_, h_, w_};
  d.Tip = tip_;
  return d;
}

bool HybridTray::Store(const os::TrayIconData& d) {
  const os::PixelView& v = d.Image;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (v.Pixels && v.Width > 0 && v.Height > 0 && v.Width <= 1024 && v.Height <= 1024) {
    w = v.Width;
    h = v.Height;
    px.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      std::copy_n(v.Pixels + static_cast<size_t>(y) * (v.Stride ? v.Stride : w), w,
                  px.begin() + size_t(y) * w);
  }
  bool changed = w != w_ || h != h_ || px != pixels_;
  pixels_ = std::move(px);
  w_ = w;
  h_ = h;
  tip_ = d.Tip;
  return changed;
}

bool HybridTray::Add(const os::TrayIconData& d) {
  if (present_) return false;
  Store(d);
  present_ = true;
  if (side_ == Side::Sni && item_) item_->Show();
  if (side_ == Side::XEmbed) return xembed_->Add(Data());
  return true;
}

bool HybridTray::Modify(const os::TrayIconData& d) {
  if (!present_) return false;
  const std::string oldTip = tip_;
  const bool iconChanged = Store(d);
  if (side_ == Side::XEmbed) return xembed_->Modify(Data());
  if (side_ == Side::Sni && item_) {
    if (iconChanged) item_->IconChanged();
    if (tip_ != oldTip) item_->TipChanged();
  }
  return true;
}

bool HybridTray::Delete() {
  if (!present_) return false;
  present_ = false;
  if (side_ == Side::XEmbed) return xembed_->Delete();
  if (item_) item_->Hide();
  return true;
}

void HybridTray::Start() {
  Bus* bus = Bus::Get();
  if (!bus || activeItem) return ToXEmbed();
  item_ = std::make_unique<SniItem>(*bus, *this);
  if (!item_->Ok()) {
    item_.reset();
    return ToXEmbed();
  }
  WatcherWatch::Get().trays.push_back(weak_from_this());
  WatcherWatch::Get().Start(*bus);
  auto m = bus->MethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "NameHasOwner");
  Writer(bus->A(), m.get()).Str(kWatcher);
  std::weak_ptr<HybridTray> weak = weak_from_this();
  bus->Call(std::move(m), kCallTimeoutMs, [weak, bus](DBusMessage* reply) {
    auto self = weak.lock();
    if (!self || self->side_ != Side::Probing) return;
    bool has = false;
    Reader(bus->A(), reply).Bool(has);
    if (has)
      self->ToSni();
    else
      self->ToXEmbed();
  });
}

void HybridTray::ToSni() {
  grace_.reset();
  if (side_ == Side::XEmbed && xembed_ && present_) xembed_->Delete();
  side_ = Side::Sni;
  if (present_ && item_) {
    item_->Show();
    listener_.OnTrayShown(true);
  }
}

void HybridTray::ToXEmbed() {
  grace_.reset();
  if (side_ == Side::XEmbed) return;
  if (item_) item_->Hide();
  side_ = Side::XEmbed;
  if (!xembed_) xembed_ = CreateXEmbedTray(listener_);
  if (present_) xembed_->Add(Data());
  listener_.OnTrayShown(Shown());  // the item went, and there may be no XEmbed tray either
}

void HybridTray::WatcherAppeared() {
  if (!item_) return;
  grace_.reset();
  if (side_ == Side::Sni) {
    item_->WatcherBack();  // a restarted watcher knows nothing of us
    return;
  }
  ToSni();
}

void HybridTray::WatcherGone() {
  if (side_ != Side::Sni || grace_) return;
  std::weak_ptr<HybridTray> weak = weak_from_this();
  grace_ = os::CurrentPlatform().CreateTimer(kWatcherGraceMs, [weak] {
    // Destroys this timer from its own tick, which the loop allows.
    if (auto self = weak.lock()) self->ToXEmbed();
  });
}

void HybridTray::Deliver(const os::TrayMouse& m) {
  auto self = shared_from_this();  // the listener may delete the icon meanwhile
  listener_.OnTrayMouse(m);
}

// The object the component holds: the state lives in a shared HybridTray, so
// that posted work and bus callbacks can see whether it is still there.
class TrayHandle final : public os::TrayIcon {
 public:
  explicit TrayHandle(os::TrayListener& l) : tray_(std::make_shared<HybridTray>(l)) {
    std::weak_ptr<HybridTray> weak = tray_;
    Post([weak] {
      if (auto t = weak.lock()) t->Start();
    });
  }
  bool Add(const os::TrayIconData& d) override { return Keep()->Add(d); }
  bool Modify(const os::TrayIconData& d) override { return Keep()->Modify(d); }
  bool Delete() override { return Keep()->Delete(); }
  bool Shown() const override { return tray_->Shown(); }

 private:
  std::shared_ptr<HybridTray> Keep() { return tray_; }
  std::shared_ptr<HybridTray> tray_;
};

}  // namespace

std::unique_ptr<os::TrayIcon> CreateTray(os::TrayListener& listener) {
  // Without a session bus nothing is loaded: the icon is an XEmbed one, as ever.
  if (!dbus::SessionBusNamed()) return CreateXEmbedTray(listener);
  return std::make_unique<TrayHandle>(listener);
}

bool HostMenuChoice(std::span<const os::MenuItem> items, int& choice) {
  HostMenu& h = HostMenu::Get();
  if (h.mode == HostMenu::Off) return false;
  h.asked = true;
  choice = -1;
  if (h.mode == HostMenu::Record) {
    h.items.assign(items.begin(), items.end());
  } else if (h.shown && h.shown->Same(items)) {
    choice = h.choice;
  } else {
    h.stale = true;  // the host showed other items than the component has now
    h.items.assign(items.begin(), items.end());
  }
  return true;
}

bool HostPointer(os::Point& p) {
  const HostMenu& h = HostMenu::Get();
  if (!h.pointer) return false;
  p = *h.pointer;
  return true;
}

}  // namespace os::x11
