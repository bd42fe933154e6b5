// The notification-area icon as a StatusNotifierItem: an item on the session bus
// with a com.canonical.dbusmenu menu, registered with the
// org.kde.StatusNotifierWatcher. Where there is no watcher, or it has no host, or
// it refuses the item, the back end's other icon serves (XEmbed on X11), and the
// icon moves between the two as watchers and hosts come and go.
//
// Supports: every property of the item's interface that hosts read (the current
// frame as IconPixmap, NewIcon on each change, the component's tip as ToolTip);
// Activate, ContextMenu and SecondaryActivate as presses on the icon at the host's
// point; the menu's GetLayout, GetGroupProperties, GetProperty, Event, EventGroup,
// AboutToShow, AboutToShowGroup and LayoutUpdated; a watcher that restarts
// (registered again) or goes for good (the other icon after a grace period); a bus
// that goes away. Does not: Scroll, attention or overlay icons, more than one item
// per process (a second icon is the other kind), sub-menus (the menus are flat).
//
// The menu: the icon's owner builds it (TrayListener::TrayMenu) when the host is
// about to show it, and hears the choice by the item's id (OnTrayMenuChoice), so
// an id names the same item from registration on, whatever was shown.
//
// Re-entrancy: what runs the owner's code (building the menu, a press, a choice)
// is posted to a later turn of the loop, outside the bus's dispatch: the owner may
// run a modal loop or delete the icon. A call that needs the menu built is
// answered from there.
//
// Peers: any program of the session may call the item, with any arguments. Each
// method checks its signature (InvalidArgs otherwise), the work of one call is
// bounded by what the menu holds and the call's own size (never a product of the
// two), and the bus's signals are believed only from the
// bus itself and the watcher's current owner.
#include "os/freedesktop/StatusNotifier.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/freedesktop/DBus.h"
#include "os/freedesktop/SniModel.h"
#include "os/posix/EventLoop.h"

namespace os::freedesktop {
namespace {

using dbus::Bus;
using dbus::Reader;
using dbus::Writer;
using posix::Post;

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
// A watcher that has just taken its name may not serve its object yet.
constexpr int kRegisterAttempts = 3;
constexpr unsigned kRegisterRetryMs = 300;
// A watcher without a host is asked again after 0.5, 1, 2, 4 and 8 s.
constexpr int kHostChecks = 5;
constexpr unsigned kHostCheckMs = 500;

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

// Both objects close their introspection with the standard interfaces.
constexpr const char* kStandardIntrospection = R"xml( <interface name="org.freedesktop.DBus.Properties">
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

constexpr std::initializer_list<const char*> kItemProperties = {"Category",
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
constexpr std::initializer_list<const char*> kMenuProperties = {"Version", "TextDirection", "Status",
                                                                "IconThemePath"};

// The item's bus name: KDE's form, which every host and watcher knows.
std::string ServiceName() {
  return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
}

class SniItem;
SniItem* activeItem = nullptr;  // the one item of the process

// The state of one icon: which side shows it, and what it shows. It listens to
// the fallback icon, so that its owner hears one story whichever side shows it.
class HybridTray final : public os::TrayIcon,
                         private os::TrayListener,
                         public std::enable_shared_from_this<HybridTray> {
 public:
  HybridTray(Bus* bus, os::TrayListener& l, TrayFactory fallback)
      : bus_(bus), listener_(l), fallback_(fallback) {}
  ~HybridTray() override;

  bool Add(const os::TrayIconData& d) override;
  bool Modify(const os::TrayIconData& d) override;
  bool Delete() override;
  bool Shown() const override {
    if (side_ == Side::Fallback) return other_ && other_->Shown();
    return side_ == Side::Sni && present_ && registered_;
  }

  void Start();  // from the loop's first turn

  // From the item.
  void Registered(bool ok);
  void BusLost() { ToFallback(); }
  void Press(const os::TrayMouse& m);
  std::vector<os::MenuItem> Menu() {
    auto self = shared_from_this();  // the listener may delete the icon meanwhile
    return listener_.TrayMenu();
  }
  void MenuChoice(uint32_t id) {
    auto self = shared_from_this();
    listener_.OnTrayMenuChoice(id);
  }
  const std::vector<uint32_t>& Pixels() const { return pixels_; }
  int PixW() const { return w_; }
  int PixH() const { return h_; }
  const std::string& Tip() const { return tip_; }

 private:
  enum class Side { Probing, Sni, Fallback };
  void ToFallback();
  void ToSni();
  void OnSignal(DBusMessage* m);
  void CheckHost();
  void CheckHostLater();
  void WatcherGone();
  void Report();
  os::TrayIconData Data() const;
  bool Store(const os::TrayIconData& d);  // returns whether the pixels changed

  // The fallback icon's news.
  void OnTrayMouse(const os::TrayMouse& m) override { Press(m); }
  void OnTrayShown(bool) override { Report(); }

  Bus* bus_;
  os::TrayListener& listener_;
  TrayFactory fallback_;
  Side side_ = Side::Probing;
  bool present_ = false;
  bool registered_ = false;  // the watcher took the item
  std::string registeredWith_;  // the unique name of the watcher that took it
  std::optional<bool> reported_;
  std::string watcherOwner_;  // the watcher's unique name, whose signals count
  int listener_id_ = 0;
  std::vector<uint32_t> pixels_;
  int w_ = 0, h_ = 0;
  std::string tip_;
  std::unique_ptr<os::TrayIcon> other_;
  std::unique_ptr<SniItem> item_;
  std::unique_ptr<os::Timer> grace_;
  std::unique_ptr<os::Timer> hostRetry_;
  int hostChecks_ = 0;  // asked again of the present watcher: a bounded number of times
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
  void TipChanged();
  void PropertiesAgain(std::initializer_list<const char*> names);
  void WatcherBack() {
    if (shown_ && nameOwned_) RegisterWithWatcher();
  }

 private:
  void RegisterWithWatcher(int attempt = 1);
  bool OnItem(DBusMessage* m);
  bool OnMenu(DBusMessage* m);
  bool OnProperties(DBusMessage* m, const char* iface, std::initializer_list<const char*> names,
                    bool (SniItem::*write)(Writer&, std::string_view));
  bool ItemProperty(Writer& w, std::string_view name);
  bool MenuProperty(Writer& w, std::string_view name);
  void WriteItemLayout(Writer& parent, int32_t id, bool children, unsigned keys);
  void WriteItemProps(Writer& dict, int32_t id, unsigned keys);
  void WriteMenuValue(Writer& variantParent, int32_t id, sni::MenuKey key);
  // Runs `answer` on a later turn, once the menu has been built (now, when `rebuild`).
  void WithMenu(DBusMessage* call, bool rebuild, std::function<void(DBusMessage*, bool changed)> answer);
  void Refresh();
  void Choose(int32_t id);
  void Press(os::Button button, int x, int y);
  void Signal(const char* path, const char* iface, const char* name);
  void LayoutUpdated();
  void Reply(DBusMessage* call, const std::function<void(Writer&)>& fill);
  void Error(DBusMessage* call, const char* name, const char* text);
  bool Args(DBusMessage* call, const char* signature);

  Bus& bus_;
  const dbus::Api& a_;
  HybridTray& tray_;
  std::string name_ = ServiceName();
  bool ok_ = false;
  bool shown_ = false;
  bool nameOwned_ = false;
  unsigned generation_ = 0;  // replies to an older Show or Hide are not acted on
  sni::MenuModel menu_;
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
    if (!*alive || gen != generation_ || !shown_) return;
    if (reply) {
      PropertiesAgain({"Id", "Menu"});
      return tray_.Registered(true);
    }
    if (attempt >= kRegisterAttempts) return tray_.Registered(false);  // refused, or no answer
    retry_ = posix::CreateTimer(kRegisterRetryMs, [this, attempt] { RegisterWithWatcher(attempt + 1); });
  });
}

// GNOME's AppIndicator extension reads the item (GetAll), then watches our name;
// when our answer comes before the name's owner, the watch wipes Id and Menu from
// its copy, and its second read of them fails inside the extension, which then
// drops the item. It answers RegisterStatusNotifierItem only after it has started
// both, so properties sent once that answer is here reach it after the wipe.
void SniItem::PropertiesAgain(std::initializer_list<const char*> names) {
  dbus::Message m(a_.dbus_message_new_signal(kItemPath, kPropsIface, "PropertiesChanged"));
  if (!m) return;
  Writer w(a_, m.get());
  w.Str(kItemIface);
  {
    Writer dict = w.Open(DBUS_TYPE_ARRAY, "{sv}");
    for (const char* n : names) {
      Writer entry = dict.Open(DBUS_TYPE_DICT_ENTRY, nullptr);
      entry.Str(n);
      ItemProperty(entry, n);
    }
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

bool SniItem::Args(DBusMessage* call, const char* signature) {
  const char* s = a_.dbus_message_get_signature(call);
  if (s && std::strcmp(s, signature) == 0) return true;
  Error(call, kInvalidArgs, (std::string("the arguments must be (") + signature + ")").c_str());
  return false;
}

void SniItem::Press(os::Button button, int x, int y) {
  // Later, outside the dispatch: the press may run our own popup menu modally.
  std::optional<os::Point> at;
  if (x || y) at = os::Point{x, y};  // 0,0 is what hosts send when they don't know
  Post([this, button, at, alive = alive_] {
    if (!*alive) return;
    tray_.Press(os::TrayMouse{os::TrayMouse::Down, button, at});
    if (*alive) tray_.Press(os::TrayMouse{os::TrayMouse::Up, button, at});
  });
}

void SniItem::Refresh() {
  const std::shared_ptr<bool> alive = alive_;
  std::vector<os::MenuItem> items = tray_.Menu();  // runs the owner's code: we may be gone after
  if (*alive && menu_.Update(items)) LayoutUpdated();
}

void SniItem::WithMenu(DBusMessage* call, bool rebuild,
                       std::function<void(DBusMessage*, bool changed)> answer) {
  if (!rebuild && menu_.Built()) return answer(call, false);
  a_.dbus_message_ref(call);
  Post([this, alive = alive_, call, answer = std::move(answer)] {
    const dbus::Message keep(call);
    if (!*alive) return;
    const uint32_t before = menu_.Revision();
    Refresh();
    if (*alive) answer(call, menu_.Revision() != before);
  });
}

void SniItem::Choose(int32_t id) {
  Post([this, id, alive = alive_] {
    if (*alive) tray_.MenuChoice(uint32_t(id));  // may end the program's loop, or delete us
  });
}

bool SniItem::OnItem(DBusMessage* m) {
  if (a_.dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
  auto is = [&](const char* iface, const char* method) {
    return a_.dbus_message_is_method_call(m, iface, method);
  };
  const os::Button buttons[] = {os::Button::Left, os::Button::Right, os::Button::Middle};
  const char* presses[] = {"Activate", "ContextMenu", "SecondaryActivate"};
  for (int i = 0; i < 3; ++i) {
    if (!is(kItemIface, presses[i])) continue;
    if (!Args(m, "ii")) return true;
    int32_t x = 0, y = 0;
    Reader args(a_, m);
    args.I32(x);
    args.Next();
    args.I32(y);
    Press(buttons[i], x, y);
    Reply(m, nullptr);
    return true;
  }
  if (is(kItemIface, "Scroll") || is(kItemIface, "ProvideXdgActivationToken")) {
    if (Args(m, is(kItemIface, "Scroll") ? "is" : "s")) Reply(m, nullptr);
    return true;
  }
  if (is(kIntrospectIface, "Introspect")) {
    if (Args(m, ""))
      Reply(m, [](Writer& w) { w.Str(std::string(kItemIntrospection) + kStandardIntrospection); });
    return true;
  }
  return OnProperties(m, kItemIface, kItemProperties, &SniItem::ItemProperty);
}

// Properties.Get, GetAll and Set of one object whose interface is `iface`.
bool SniItem::OnProperties(DBusMessage* m, const char* iface, std::initializer_list<const char*> names,
                           bool (SniItem::*write)(Writer&, std::string_view)) {
  auto is = [&](const char* method) { return a_.dbus_message_is_method_call(m, kPropsIface, method); };
  std::string asked, name;
  Reader args(a_, m);
  if (is("Get")) {
    if (!Args(m, "ss")) return true;
    args.Str(asked);
    args.Next();
    args.Str(name);
    dbus::Message r(a_.dbus_message_new_method_return(m));
    if (!r) return true;
    bool found = false;
    if (asked == iface || asked.empty()) {
      Writer w(a_, r.get());
      found = (this->*write)(w, name);
    }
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
      Writer dict = w.Open(DBUS_TYPE_ARRAY, "{sv}");
      if (asked != iface && !asked.empty()) return;
      for (const char* n : names) {
        Writer entry = dict.Open(DBUS_TYPE_DICT_ENTRY, nullptr);
        entry.Str(n);
        (this->*write)(entry, n);
      }
    });
    return true;
  }
  if (is("Set")) {
    if (Args(m, "ssv"))
      Error(m, "org.freedesktop.DBus.Error.PropertyReadOnly", "the properties are read-only");
    return true;
  }
  return false;
}

void WritePixmaps(Writer& array, const std::vector<sni::Pixmap>& pixmaps) {
  for (const sni::Pixmap& p : pixmaps) {
    Writer s = array.Open(DBUS_TYPE_STRUCT, nullptr);
    s.I32(p.Width).I32(p.Height).Bytes(p.Bytes.data(), p.Bytes.size());
  }
}

// Writes property `name` as a variant into `w`; false for no such property.
bool SniItem::ItemProperty(Writer& w, std::string_view name) {
  auto str = [&](std::string_view v) { w.Open(DBUS_TYPE_VARIANT, "s").Str(v); };
  if (name == "Category") {
    str("ApplicationStatus");
  } else if (name == "Id" || name == "Title" || name == "IconAccessibleDesc") {
    str(kAppName);
  } else if (name == "Status") {
    str("Active");
  } else if (name == "WindowId") {
    w.Open(DBUS_TYPE_VARIANT, "i").I32(0);
  } else if (name == "IconName" || name == "IconThemePath" || name == "OverlayIconName" ||
             name == "AttentionIconName" || name == "AttentionMovieName" ||
             name == "AttentionAccessibleDesc") {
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
    return false;
  }
  return true;
}

bool SniItem::MenuProperty(Writer& w, std::string_view name) {
  if (name == "Version") {
    w.Open(DBUS_TYPE_VARIANT, "u").U32(3);
  } else if (name == "TextDirection") {
    w.Open(DBUS_TYPE_VARIANT, "s").Str("ltr");
  } else if (name == "Status") {
    w.Open(DBUS_TYPE_VARIANT, "s").Str("normal");
  } else if (name == "IconThemePath") {
    w.Open(DBUS_TYPE_VARIANT, "as").Open(DBUS_TYPE_ARRAY, "s");
  } else {
    return false;
  }
  return true;
}

void SniItem::WriteMenuValue(Writer& w, int32_t id, sni::MenuKey key) {
  const os::MenuItem* item = menu_.Find(id);
  switch (key) {
    case sni::KeyChildrenDisplay:
      w.Open(DBUS_TYPE_VARIANT, "s").Str("submenu");
      break;
    case sni::KeyType:
      w.Open(DBUS_TYPE_VARIANT, "s").Str("separator");
      break;
    case sni::KeyLabel:
      w.Open(DBUS_TYPE_VARIANT, "s").Str(sni::Label(item ? item->Caption : ""));
      break;
    case sni::KeyEnabled:
      w.Open(DBUS_TYPE_VARIANT, "b").Bool(item && item->Enabled);
      break;
    case sni::KeyVisible:
      w.Open(DBUS_TYPE_VARIANT, "b").Bool(true);
      break;
  }
}

void SniItem::WriteItemProps(Writer& dict, int32_t id, unsigned keys) {
  const unsigned has = sni::MenuKeysOf(menu_, id) & keys;
  for (unsigned k = 1; k <= sni::KeyChildrenDisplay; k <<= 1) {
    if (!(has & k)) continue;
    Writer e = dict.Open(DBUS_TYPE_DICT_ENTRY, nullptr);
    e.Str(sni::MenuKeyName(sni::MenuKey(k)));
    WriteMenuValue(e, id, sni::MenuKey(k));
  }
}

void SniItem::WriteItemLayout(Writer& parent, int32_t id, bool children, unsigned keys) {
  Writer s = parent.Open(DBUS_TYPE_STRUCT, nullptr);
  s.I32(id);
  {
    Writer dict = s.Open(DBUS_TYPE_ARRAY, "{sv}");
    WriteItemProps(dict, id, keys);
  }
  Writer list = s.Open(DBUS_TYPE_ARRAY, "v");
  if (id != 0 || !children) return;  // only the root has items under it
  for (const os::MenuItem& item : menu_.Items()) {
    Writer v = list.Open(DBUS_TYPE_VARIANT, "(ia{sv}av)");
    WriteItemLayout(v, int32_t(item.Id), false, keys);
  }
}

std::vector<std::string> ReadStrings(Reader r) {
  std::vector<std::string> out;
  for (std::string s; r.Type() == DBUS_TYPE_STRING; r.Next())
    if (r.Str(s)) out.push_back(s);
  return out;
}

// The ids of `r` that the menu knows, each once, in the menu's order (the root
// first); every id when the list is empty. Bounded by the menu, whatever was asked.
std::vector<int32_t> KnownIds(const sni::MenuModel& menu, Reader r, std::vector<int32_t>* unknown = nullptr) {
  const auto& items = menu.Items();
  std::vector<bool> asked(items.size() + 1, r.Type() == DBUS_TYPE_INVALID);
  for (int32_t id = 0; r.Type() == DBUS_TYPE_INT32; r.Next()) {
    if (!r.I32(id)) continue;
    if (id == 0) {
      asked[0] = true;
      continue;
    }
    auto it = std::find_if(items.begin(), items.end(),
                           [id](const os::MenuItem& i) { return i.Id == uint32_t(id); });
    if (it != items.end())
      asked[size_t(it - items.begin()) + 1] = true;
    else if (unknown)
      unknown->push_back(id);
  }
  std::vector<int32_t> out;
  for (size_t i = 0; i < asked.size(); ++i)
    if (asked[i]) out.push_back(i == 0 ? 0 : int32_t(items[i - 1].Id));
  return out;
}

bool SniItem::OnMenu(DBusMessage* m) {
  if (a_.dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
  auto is = [&](const char* method) { return a_.dbus_message_is_method_call(m, kMenuIface, method); };
  if (is("GetLayout")) {
    if (!Args(m, "iias")) return true;
    WithMenu(m, false, [this](DBusMessage* call, bool) {
      int32_t parent = 0, depth = -1;
      Reader args(a_, call);
      args.I32(parent);
      args.Next();
      args.I32(depth);
      args.Next();
      const unsigned keys = sni::MenuKeys(ReadStrings(args.Recurse()));
      if (!menu_.Known(parent)) return Error(call, kInvalidArgs, "no such menu item");
      Reply(call, [&](Writer& w) {
        w.U32(menu_.Revision());
        WriteItemLayout(w, parent, depth != 0, keys);
      });
    });
    return true;
  }
  if (is("GetGroupProperties")) {
    if (!Args(m, "aias")) return true;
    WithMenu(m, false, [this](DBusMessage* call, bool) {
      Reader args(a_, call);
      const std::vector<int32_t> ids = KnownIds(menu_, args.Recurse());
      args.Next();
      const unsigned keys = sni::MenuKeys(ReadStrings(args.Recurse()));
      Reply(call, [&](Writer& w) {
        Writer array = w.Open(DBUS_TYPE_ARRAY, "(ia{sv})");
        for (int32_t id : ids) {
          Writer s = array.Open(DBUS_TYPE_STRUCT, nullptr);
          s.I32(id);
          Writer dict = s.Open(DBUS_TYPE_ARRAY, "{sv}");
          WriteItemProps(dict, id, keys);
        }
      });
    });
    return true;
  }
  if (is("GetProperty")) {
    if (!Args(m, "is")) return true;
    WithMenu(m, false, [this](DBusMessage* call, bool) {
      int32_t id = 0;
      std::string name;
      Reader args(a_, call);
      args.I32(id);
      args.Next();
      args.Str(name);
      if (!menu_.Known(id)) return Error(call, kInvalidArgs, "no such menu item");
      const std::string names[] = {name};
      const unsigned key = sni::MenuKeys(names) & sni::MenuKeysOf(menu_, id);
      if (!key) return Error(call, kUnknownProperty, "the item has no such property");
      Reply(call, [&](Writer& w) { WriteMenuValue(w, id, sni::MenuKey(key)); });
    });
    return true;
  }
  if (is("Event") || is("EventGroup")) {
    const bool group = is("EventGroup");
    if (!Args(m, group ? "a(isvu)" : "isvu")) return true;
    // Ids name items from registration on, built menu or not; one no item has any
    // more runs nothing.
    std::vector<int32_t> errors;
    auto event = [&](Reader r) {
      int32_t id = 0;
      std::string what;
      r.I32(id);
      r.Next();
      r.Str(what);
      if (menu_.Built() && !menu_.Known(id)) return errors.push_back(id);
      if (what == "clicked" && id != 0 && (!menu_.Built() || menu_.Choosable(id))) Choose(id);
    };
    if (!group) {
      event(Reader(a_, m));
      if (errors.empty())
        Reply(m, nullptr);
      else
        Error(m, kInvalidArgs, "no such menu item");
      return true;
    }
    for (Reader list = Reader(a_, m).Recurse(); list.Type() == DBUS_TYPE_STRUCT; list.Next())
      event(list.Recurse());
    Reply(m, [&](Writer& w) {
      Writer array = w.Open(DBUS_TYPE_ARRAY, "i");
      for (int32_t id : errors) array.I32(id);
    });
    return true;
  }
  if (is("AboutToShow")) {
    if (!Args(m, "i")) return true;
    int32_t id = 0;
    Reader(a_, m).I32(id);
    // The host is about to open the menu: the owner builds it anew, as for a popup.
    WithMenu(m, id == 0, [this, id](DBusMessage* call, bool changed) {
      if (!menu_.Known(id)) return Error(call, kInvalidArgs, "no such menu item");
      Reply(call, [&](Writer& w) { w.Bool(changed); });
    });
    return true;
  }
  if (is("AboutToShowGroup")) {
    if (!Args(m, "ai")) return true;
    WithMenu(m, true, [this](DBusMessage* call, bool changed) {
      std::vector<int32_t> unknown;
      Reader args(a_, call);
      KnownIds(menu_, args.Recurse(), &unknown);
      Reply(call, [&](Writer& w) {
        {
          Writer updates = w.Open(DBUS_TYPE_ARRAY, "i");
          if (changed) updates.I32(0);
        }
        Writer errs = w.Open(DBUS_TYPE_ARRAY, "i");
        for (int32_t id : unknown) errs.I32(id);
      });
    });
    return true;
  }
  if (a_.dbus_message_is_method_call(m, kIntrospectIface, "Introspect")) {
    if (Args(m, ""))
      Reply(m, [](Writer& w) { w.Str(std::string(kMenuIntrospection) + kStandardIntrospection); });
    return true;
  }
  return OnProperties(m, kMenuIface, kMenuProperties, &SniItem::MenuProperty);
}

// ---------------------------------------------------------------------------
// HybridTray

HybridTray::~HybridTray() {
  if (listener_id_) bus_->RemoveListener(listener_id_);
  if (present_) Delete();
  item_.reset();
  other_.reset();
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
  if (side_ == Side::Fallback && other_) other_->Add(Data());
  reported_ = Shown();  // the owner asked: it needs no news of it
  return true;
}

bool HybridTray::Modify(const os::TrayIconData& d) {
  if (!present_) return false;
  const std::string oldTip = tip_;
  const bool iconChanged = Store(d);
  if (side_ == Side::Fallback && other_) return other_->Modify(Data());
  if (side_ == Side::Sni && item_) {
    if (iconChanged) item_->IconChanged();
    if (tip_ != oldTip) item_->TipChanged();
  }
  return true;
}

bool HybridTray::Delete() {
  if (!present_) return false;
  present_ = false;
  if (side_ == Side::Fallback && other_) other_->Delete();
  if (side_ == Side::Sni && item_) {
    item_->Hide();
    registered_ = false;
  }
  reported_ = Shown();
  return true;
}

void HybridTray::Report() {
  const bool now = Shown();
  if (reported_ == now) return;
  reported_ = now;
  auto self = shared_from_this();  // the listener may delete the icon meanwhile
  listener_.OnTrayShown(now);
}

void HybridTray::Press(const os::TrayMouse& m) {
  auto self = shared_from_this();  // the listener may delete the icon meanwhile
  listener_.OnTrayMouse(m);
}

void HybridTray::Start() {
  if (!bus_ || activeItem) return ToFallback();
  item_ = std::make_unique<SniItem>(*bus_, *this);
  if (!item_->Ok()) {
    item_.reset();
    return ToFallback();
  }
  std::weak_ptr<HybridTray> weak = weak_from_this();
  listener_id_ = bus_->AddListener([weak](DBusMessage* m) {
    if (auto self = weak.lock()) self->OnSignal(m);
  });
  const dbus::Api& a = bus_->A();
  for (std::string rule :
       {std::string("type='signal',sender='") + DBUS_SERVICE_DBUS + "',interface='" + DBUS_INTERFACE_DBUS +
            "',member='NameOwnerChanged',arg0='" + kWatcher + "'",
        std::string("type='signal',sender='") + kWatcher + "',interface='" + kWatcher + "'"}) {
    auto m = bus_->MethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
    Writer(a, m.get()).Str(rule);
    bus_->Call(std::move(m), kCallTimeoutMs, nullptr);
  }
  auto m = bus_->MethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner");
  Writer(a, m.get()).Str(kWatcher);
  bus_->Call(std::move(m), kCallTimeoutMs, [weak](DBusMessage* reply) {
    auto self = weak.lock();
    if (!self || self->side_ != Side::Probing) return;
    std::string owner;
    if (!Reader(self->bus_->A(), reply).Str(owner) || owner.empty()) return self->ToFallback();
    self->watcherOwner_ = owner;
    self->CheckHost();
  });
}

// A watcher with no host shows nothing: the item is only worth it with one. A
// watcher that doesn't say is taken at its word that it serves.
void HybridTray::CheckHost() {
  auto m = bus_->MethodCall(kWatcher, kWatcherPath, kPropsIface, "Get");
  Writer(bus_->A(), m.get()).Str(kWatcher).Str("IsStatusNotifierHostRegistered");
  std::weak_ptr<HybridTray> weak = weak_from_this();
  bus_->Call(std::move(m), kCallTimeoutMs, [weak](DBusMessage* reply) {
    auto self = weak.lock();
    if (!self) return;
    bool host = true;
    if (reply) {
      Reader r(self->bus_->A(), reply);
      Reader v = r.Recurse();
      v.Bool(host);
    }
    if (host) return self->ToSni();
    self->WatcherGone();
    self->CheckHostLater();
  });
}

// A host comes to a new watcher a moment after it, and a new watcher may not serve
// its object yet: it should say when it is ready, but not every one does. Ask
// again a few times, further apart each time.
void HybridTray::CheckHostLater() {
  if (hostChecks_ >= kHostChecks) return;
  std::weak_ptr<HybridTray> weak = weak_from_this();
  hostRetry_ = posix::CreateTimer(kHostCheckMs << hostChecks_++, [weak] {
    if (auto s = weak.lock()) {
      s->hostRetry_.reset();
      s->CheckHost();
    }
  });
}

void HybridTray::OnSignal(DBusMessage* m) {
  const dbus::Api& a = bus_->A();
  if (a.dbus_message_is_signal(m, "org.freedesktop.DBus.Local", "Disconnected")) return BusLost();
  const char* sender = a.dbus_message_get_sender(m);
  const std::string from = sender ? sender : "";
  if (a.dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
    if (from != DBUS_SERVICE_DBUS) return;  // anyone can send a signal; only the bus tells owners
    std::string name, before, after;
    Reader r(a, m);
    r.Str(name);
    r.Next();
    r.Str(before);
    r.Next();
    r.Str(after);
    if (name != kWatcher) return;
    watcherOwner_ = after;
    hostChecks_ = 0;
    if (after.empty()) return WatcherGone();
    if (side_ == Side::Probing) return;
    CheckHost();
    return;
  }
  if (from.empty() || from != watcherOwner_) return;
  if (a.dbus_message_is_signal(m, kWatcher, "StatusNotifierHostRegistered") ||
      a.dbus_message_is_signal(m, kWatcher, "StatusNotifierHostUnregistered")) {
    if (side_ != Side::Probing) CheckHost();
  }
}

void HybridTray::ToSni() {
  grace_.reset();
  if (!item_) return;
  if (side_ == Side::Sni) {
    // A restarted watcher knows nothing of us; the one that took the item needs no
    // second word when a host comes to it (a host may show an item registered twice
    // twice, and keep one when it goes).
    if (present_ && !(registered_ && registeredWith_ == watcherOwner_)) item_->WatcherBack();
    return;
  }
  if (side_ == Side::Fallback && other_ && present_) other_->Delete();
  side_ = Side::Sni;
  registered_ = false;
  if (present_) item_->Show();
  Report();
}

void HybridTray::Registered(bool ok) {
  if (!ok) {
    ToFallback();
    return CheckHostLater();
  }
  registered_ = true;
  registeredWith_ = watcherOwner_;
  Report();
}

void HybridTray::ToFallback() {
  grace_.reset();
  if (side_ == Side::Fallback) return;
  if (item_) item_->Hide();
  registered_ = false;
  side_ = Side::Fallback;
  if (!other_ && fallback_) other_ = fallback_(*this);
  if (present_ && other_) other_->Add(Data());
  Report();
}

void HybridTray::WatcherGone() {
  if (side_ == Side::Probing) return ToFallback();
  if (side_ != Side::Sni || grace_) return;
  std::weak_ptr<HybridTray> weak = weak_from_this();
  grace_ = posix::CreateTimer(kWatcherGraceMs, [weak] {
    // Destroys this timer from its own tick, which the loop allows.
    if (auto self = weak.lock()) self->ToFallback();
  });
}

// The object the component holds: the state lives in a shared HybridTray, so
// that posted work and bus callbacks can see whether it is still there.
class TrayHandle final : public os::TrayIcon {
 public:
  TrayHandle(Bus* bus, os::TrayListener& l, TrayFactory fallback)
      : tray_(std::make_shared<HybridTray>(bus, l, fallback)) {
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

std::unique_ptr<os::TrayIcon> CreateTray(os::TrayListener& listener, TrayFactory fallback) {
  // Without a session bus nothing is loaded: the icon is the other kind, as ever.
  if (!dbus::SessionBusNamed() && fallback) return fallback(listener);
  return std::make_unique<TrayHandle>(Bus::Get(), listener, fallback);
}

std::unique_ptr<os::TrayIcon> CreateTrayOn(Bus& bus, os::TrayListener& listener, TrayFactory fallback) {
  return std::make_unique<TrayHandle>(&bus, listener, fallback);
}

}  // namespace os::freedesktop
