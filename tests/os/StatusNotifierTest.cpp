// The StatusNotifierItem and its menu on a bus of the test's own: the test plays
// the bus daemon, the watcher, the host and any other peer of the session.
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/freedesktop/DBus.h"
#include "os/freedesktop/StatusNotifier.h"
#include "os/posix/EventLoop.h"

namespace {

namespace fd = os::freedesktop;
using fd::dbus::Message;

// Where the back end says the pointer is; nothing: it doesn't know.
std::optional<os::Point> gPointer;
bool Pointer(os::Point& p) {
  if (gPointer) p = *gPointer;
  return gPointer.has_value();
}

class StatusNotifier : public ::testing::Test, public os::TrayListener {
 protected:
  void SetUp() override {
    gPointer.reset();
    a = fd::dbus::Load();
    if (!a) GTEST_SKIP() << "libdbus-1 is not installed";
    bus = fd::dbus::Bus::Detached(*a, [this](DBusMessage* m) {
      a->dbus_message_ref(m);
      sent.emplace_back(m);
    });
    tray = fd::CreateTrayOn(*bus, *this, nullptr, &Pointer);
    uint32_t pixel = 0xFF112233;
    tray->Add(os::TrayIconData{{&pixel, 1, 1, 1}, "tip"});
  }

  // The listener.
  void OnTrayMouse(const os::TrayMouse& m) override { mice.push_back(m); }
  void OnTrayShown(bool shown) override { shownReports.push_back(shown); }
  std::vector<os::MenuItem> TrayMenu() override {
    ++menusBuilt;
    if (onMenu) onMenu();
    return menu;
  }
  void OnTrayMenuChoice(uint32_t id) override {
    chosen.push_back(id);
    if (onChoice) onChoice();
  }

  void Turns() {
    while (os::posix::WaitAndDispatchOnce(0)) {
    }
  }

  // The last message sent that is a call of `method`, or null.
  DBusMessage* SentCall(const char* method) {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (a->dbus_message_get_type(it->get()) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
          std::strcmp(a->dbus_message_get_member(it->get()), method) == 0)
        return it->get();
    return nullptr;
  }

  // How many calls of `method` were sent.
  long Calls(const char* method) {
    return std::count_if(sent.begin(), sent.end(), [&](const Message& m) {
      return a->dbus_message_get_type(m.get()) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
             std::strcmp(a->dbus_message_get_member(m.get()), method) == 0;
    });
  }

  // Answers `call` with `fill`'s arguments, or with an error.
  void AnswerCall(DBusMessage* call, const std::function<void(fd::dbus::Writer&)>& fill, bool error = false) {
    ASSERT_NE(call, nullptr);
    Message r(error ? a->dbus_message_new_error(call, "org.freedesktop.DBus.Error.Failed", "no")
                    : a->dbus_message_new_method_return(call));
    if (fill && !error) {
      fd::dbus::Writer w(*a, r.get());
      fill(w);
    }
    bus->Deliver(r.get());
    Turns();
  }
  // Answers the last call of `method`.
  void Answer(const char* method, const std::function<void(fd::dbus::Writer&)>& fill, bool error = false) {
    ASSERT_NE(SentCall(method), nullptr) << method;
    AnswerCall(SentCall(method), fill, error);
  }
  static void HasHost(fd::dbus::Writer& w) { w.Open(DBUS_TYPE_VARIANT, "b").Bool(true); }

  // A signal from `sender` with string arguments.
  void Signal(const char* sender, const char* path, const char* iface, const char* member,
              std::initializer_list<const char*> args = {}) {
    Message m(a->dbus_message_new_signal(path, iface, member));
    a->dbus_message_set_sender(m.get(), sender);
    fd::dbus::Writer w(*a, m.get());
    for (const char* arg : args) w.Str(arg);
    bus->Deliver(m.get());
    Turns();
  }
  // The watcher `watcher` says a host came to it.
  void HostCame(const char* watcher) {
    Signal(watcher, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
           "StatusNotifierHostRegistered");
  }

  // The icon made anew, with an other icon to fall back on.
  void WithOtherIcon() {
    tray.reset();
    sent.clear();
    tray = fd::CreateTrayOn(*bus, *this, &OtherIcon::Make);
    uint32_t pixel = 0xFF112233;
    tray->Add(os::TrayIconData{{&pixel, 1, 1, 1}, "tip"});
  }
  // The icon the item falls back on (the last one made): it shows wherever it is added.
  class OtherIcon final : public os::TrayIcon {
   public:
    ~OtherIcon() override { last = nullptr; }
    bool Add(const os::TrayIconData&) override { return !present_ && (present_ = true); }
    bool Modify(const os::TrayIconData&) override { return present_; }
    bool Delete() override { return present_ && !(present_ = false); }
    bool Shown() const override { return present_; }
    static std::unique_ptr<os::TrayIcon> Make(os::TrayListener&) {
      auto icon = std::make_unique<OtherIcon>();
      last = icon.get();
      return icon;
    }
    static inline OtherIcon* last = nullptr;

   private:
    bool present_ = false;
  };
  static bool OtherShown() { return OtherIcon::last && OtherIcon::last->Shown(); }

  // Brings the item up: the watcher is there, has a host, and takes the item.
  void Register(bool host = true) {
    Turns();
    Answer("GetNameOwner", [](fd::dbus::Writer& w) { w.Str(":1.7"); });
    Answer("Get", [host](fd::dbus::Writer& w) { w.Open(DBUS_TYPE_VARIANT, "b").Bool(host); });
    if (!host) return;
    Answer("RequestName", [](fd::dbus::Writer& w) { w.U32(DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER); });
    Answer("RegisterStatusNotifierItem", nullptr);
  }

  // A call from a peer; `fill` writes its arguments. Returns the reply (or error) sent.
  DBusMessage* Call(const char* path, const char* iface, const char* method,
                    const std::function<void(fd::dbus::Writer&)>& fill = nullptr, bool turn = true) {
    Message m(a->dbus_message_new_method_call("org.kde.StatusNotifierItem-1-1", path, iface, method));
    a->dbus_message_set_serial(m.get(), ++serial);
    if (fill) {
      fd::dbus::Writer w(*a, m.get());
      fill(w);
    }
    bus->Deliver(m.get());
    if (turn) Turns();
    return LastReply();
  }
  // The answer to the last call, once there is one.
  DBusMessage* LastReply() {
    for (auto& m : sent)
      if (a->dbus_message_get_reply_serial(m.get()) == serial) return m.get();
    return nullptr;
  }
  DBusMessage* Menu(const char* method, const std::function<void(fd::dbus::Writer&)>& fill = nullptr) {
    return Call("/MenuBar", "com.canonical.dbusmenu", method, fill);
  }
  // The host's click on menu item `id`.
  DBusMessage* Click(int32_t id) {
    return Menu("Event", [id](auto& w) {
      w.I32(id).Str("clicked");
      w.Open(DBUS_TYPE_VARIANT, "i").I32(0);
      w.U32(0);
    });
  }
  DBusMessage* Item(const char* method, const std::function<void(fd::dbus::Writer&)>& fill = nullptr) {
    return Call("/StatusNotifierItem", "org.kde.StatusNotifierItem", method, fill);
  }
  std::string ErrorName(DBusMessage* r) {
    if (!r || a->dbus_message_get_type(r) != DBUS_MESSAGE_TYPE_ERROR) return "";
    return a->dbus_message_get_error_name(r);
  }
  static void Layout(fd::dbus::Writer& w, int32_t parent, int32_t depth) {
    w.I32(parent).I32(depth);
    w.Open(DBUS_TYPE_ARRAY, "s");
  }

  // The ids in a GetLayout reply, in order: the root's children.
  std::vector<int32_t> LayoutIds(DBusMessage* r) {
    std::vector<int32_t> ids;
    fd::dbus::Reader args(*a, r);
    args.Next();                             // the revision
    fd::dbus::Reader root = args.Recurse();  // (ia{sv}av)
    root.Next();
    root.Next();
    for (fd::dbus::Reader children = root.Recurse(); children.Type() == DBUS_TYPE_VARIANT; children.Next()) {
      fd::dbus::Reader item = children.Recurse().Recurse();
      int32_t id = 0;
      item.I32(id);
      ids.push_back(id);
    }
    return ids;
  }

  const fd::dbus::Api* a = nullptr;
  std::vector<Message> sent;
  std::unique_ptr<fd::dbus::Bus> bus;
  std::unique_ptr<os::TrayIcon> tray;
  uint32_t serial = 100;
  std::vector<os::TrayMouse> mice;
  std::vector<bool> shownReports;
  std::vector<os::MenuItem> menu{
      {"Показать", true, false, 11}, {"-", true, false, 12}, {"Выход", true, false, 13}};
  int menusBuilt = 0;
  std::function<void()> onMenu, onChoice;
  std::vector<uint32_t> chosen;
};

TEST_F(StatusNotifier, ShownOnlyOnceTheWatcherTookTheItemAndSaidSoOnce) {
  Register();
  EXPECT_TRUE(tray->Shown());
  EXPECT_EQ(shownReports, (std::vector<bool>{true}));
  // Id and Menu once more after the watcher's answer, for a host that lost its
  // first reading of them in a race of its own.
  const DBusMessage* again = sent.back().get();
  EXPECT_TRUE(a->dbus_message_is_signal(const_cast<DBusMessage*>(again), "org.freedesktop.DBus.Properties",
                                        "PropertiesChanged"));
}

TEST_F(StatusNotifier, AWatcherWithoutAHostOrThatRefusesTheItemShowsNothing) {
  Register(false);
  EXPECT_FALSE(tray->Shown());
  EXPECT_EQ(SentCall("RequestName"), nullptr);  // not even registered

  // A host comes: the watcher says so, and only the watcher's word counts.
  Message fake(a->dbus_message_new_signal("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                          "StatusNotifierHostRegistered"));
  a->dbus_message_set_sender(fake.get(), ":1.99");
  bus->Deliver(fake.get());
  Turns();
  EXPECT_EQ(SentCall("RequestName"), nullptr);

  // Not every watcher says when a host comes: it is asked again a moment later.
  DBusMessage* first = SentCall("Get");
  os::posix::WaitAndDispatchOnce(700);
  Turns();
  ASSERT_NE(SentCall("Get"), first);
  Answer("Get", HasHost);
  EXPECT_NE(SentCall("RequestName"), nullptr);
}

TEST_F(StatusNotifier, RegisteredOnceWithEachWatcher) {
  Register();
  // Another host comes to the watcher that took the item: nothing to say again.
  HostCame(":1.7");
  Answer("Get", HasHost);
  EXPECT_EQ(Calls("RegisterStatusNotifierItem"), 1);
  // A new watcher knows nothing of it.
  Signal("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
         {"org.kde.StatusNotifierWatcher", ":1.7", ":1.8"});
  Answer("Get", HasHost);
  EXPECT_EQ(Calls("RegisterStatusNotifierItem"), 2);
  Answer("RegisterStatusNotifierItem", nullptr);
  HostCame(":1.8");
  Answer("Get", HasHost);
  EXPECT_EQ(Calls("RegisterStatusNotifierItem"), 2);
  EXPECT_TRUE(tray->Shown());
}

TEST_F(StatusNotifier, AHostAnswerWhileTheItemRegistersAsksForNoSecondRegistration) {
  Register(false);  // a watcher without a host: asked again in 0.5 s
  // Two hosts come: the watcher is asked twice.
  HostCame(":1.7");
  DBusMessage* first = SentCall("Get");
  HostCame(":1.7");
  DBusMessage* second = SentCall("Get");
  ASSERT_NE(first, second);
  AnswerCall(first, HasHost);
  Answer("RequestName", [](fd::dbus::Writer& w) { w.U32(DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER); });
  ASSERT_EQ(Calls("RegisterStatusNotifierItem"), 1);
  // While the watcher has the registration, the second answer comes, and the time
  // to ask again.
  AnswerCall(second, HasHost);
  os::posix::WaitAndDispatchOnce(700);
  Turns();
  if (SentCall("Get") != second) Answer("Get", HasHost);
  Answer("RegisterStatusNotifierItem", nullptr);
  EXPECT_EQ(Calls("RegisterStatusNotifierItem"), 1);
  EXPECT_TRUE(tray->Shown());
}

// A watcher that is stopped, or busy, answers late or never: the other icon shows
// within a few seconds, and the item moves to the watcher once it answers.
TEST_F(StatusNotifier, AWatcherThatDoesNotAnswerGivesWayToTheOtherIconForAWhile) {
  for (const char* silentAt : {"Get", "RegisterStatusNotifierItem"}) {
    SCOPED_TRACE(silentAt);
    WithOtherIcon();
    shownReports.clear();
    Turns();
    Answer("GetNameOwner", [](fd::dbus::Writer& w) { w.Str(":1.7"); });
    if (std::strcmp(silentAt, "Get") != 0) {
      Answer("Get", HasHost);
      Answer("RequestName", [](fd::dbus::Writer& w) { w.U32(DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER); });
    }
    ASSERT_NE(SentCall(silentAt), nullptr);
    EXPECT_FALSE(tray->Shown());
    for (int waited = 0; !OtherShown() && waited < 4000; waited += 100) os::posix::WaitAndDispatchOnce(100);
    EXPECT_TRUE(OtherShown());
    EXPECT_TRUE(tray->Shown());

    // The watcher wakes.
    if (std::strcmp(silentAt, "Get") == 0) {
      Answer("Get", HasHost);
      Answer("RequestName", [](fd::dbus::Writer& w) { w.U32(DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER); });
    }
    Answer("RegisterStatusNotifierItem", nullptr);
    EXPECT_FALSE(OtherShown());
    EXPECT_TRUE(tray->Shown());
    EXPECT_EQ(Calls("RegisterStatusNotifierItem"), 1);
    EXPECT_EQ(shownReports, (std::vector<bool>{true}));
  }
}

TEST_F(StatusNotifier, RegistrationRefusedEveryTimeFallsBack) {
  Turns();
  Answer("GetNameOwner", [](fd::dbus::Writer& w) { w.Str(":1.7"); });
  Answer("Get", HasHost);
  Answer("RequestName", [](fd::dbus::Writer& w) { w.U32(DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER); });
  for (int attempt = 0; attempt < 3; ++attempt) {
    Answer("RegisterStatusNotifierItem", nullptr, true);
    os::posix::WaitAndDispatchOnce(500);  // the retry's timer
    Turns();
  }
  EXPECT_FALSE(tray->Shown());
  EXPECT_NE(SentCall("ReleaseName"), nullptr);  // the item gave its name up
}

TEST_F(StatusNotifier, OnlyTheBusItselfTellsWhoOwnsTheWatchersName) {
  Register();
  for (const char* sender : {":1.42", "org.freedesktop.DBus"}) {
    Message gone(
        a->dbus_message_new_signal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged"));
    a->dbus_message_set_sender(gone.get(), sender);
    fd::dbus::Writer(*a, gone.get()).Str("org.kde.StatusNotifierWatcher").Str(":1.7").Str("");
    bus->Deliver(gone.get());
    os::posix::WaitAndDispatchOnce(std::strcmp(sender, ":1.42") == 0 ? 0 : 3500);  // the grace period
    Turns();
    EXPECT_EQ(tray->Shown(), std::strcmp(sender, ":1.42") == 0) << sender;
  }
}

TEST_F(StatusNotifier, MenuIdsNameItemsFromRegistrationOnAndTheMenuIsBuiltOutsideTheDispatch) {
  Register();
  // A choice before any layout was read: the id is the item's own.
  EXPECT_EQ(ErrorName(Click(13)), "");
  EXPECT_EQ(chosen, (std::vector<uint32_t>{13}));
  EXPECT_EQ(menusBuilt, 0);

  // The first layout asked for builds the menu, on a later turn.
  DBusMessage* r = Call(
      "/MenuBar", "com.canonical.dbusmenu", "GetLayout", [](auto& w) { Layout(w, 0, -1); }, false);
  EXPECT_EQ(r, nullptr);  // answered once built
  EXPECT_EQ(menusBuilt, 0);
  Turns();
  EXPECT_EQ(menusBuilt, 1);
  r = LastReply();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(LayoutIds(r), (std::vector<int32_t>{11, 12, 13}));

  // AboutToShow builds it anew; an id no item has any more is refused, and runs nothing.
  menu.erase(menu.begin());
  Menu("AboutToShow", [](auto& w) { w.I32(0); });
  EXPECT_EQ(menusBuilt, 2);
  EXPECT_EQ(ErrorName(Click(11)), "org.freedesktop.DBus.Error.InvalidArgs");
  // A separator is no command.
  EXPECT_EQ(ErrorName(Click(12)), "");
  EXPECT_EQ(chosen, (std::vector<uint32_t>{13}));
}

TEST_F(StatusNotifier, EveryMethodRefusesArgumentsOfTheWrongSignature) {
  Register();
  const struct {
    const char* path;
    const char* iface;
    const char* method;
  } calls[] = {
      {"/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate"},
      {"/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu"},
      {"/StatusNotifierItem", "org.kde.StatusNotifierItem", "SecondaryActivate"},
      {"/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll"},
      {"/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get"},
      {"/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll"},
      {"/MenuBar", "com.canonical.dbusmenu", "GetLayout"},
      {"/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties"},
      {"/MenuBar", "com.canonical.dbusmenu", "GetProperty"},
      {"/MenuBar", "com.canonical.dbusmenu", "Event"},
      {"/MenuBar", "com.canonical.dbusmenu", "EventGroup"},
      {"/MenuBar", "com.canonical.dbusmenu", "AboutToShow"},
      {"/MenuBar", "com.canonical.dbusmenu", "AboutToShowGroup"},
  };
  for (const auto& c : calls) {
    for (const auto& fill : std::vector<std::function<void(fd::dbus::Writer&)>>{
             nullptr, [](fd::dbus::Writer& w) { w.Str("x").Str("y").Str("z"); }}) {
      EXPECT_EQ(ErrorName(Call(c.path, c.iface, c.method, fill)), "org.freedesktop.DBus.Error.InvalidArgs")
          << c.method;
    }
  }
  EXPECT_TRUE(mice.empty());  // no popup at some made-up point
  EXPECT_TRUE(chosen.empty());
}

TEST_F(StatusNotifier, ClicksFromTheHostArePressesAtItsPointOutsideTheDispatch) {
  Register();
  Call(
      "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
      [](auto& w) { w.I32(100).I32(200); }, false);
  EXPECT_TRUE(mice.empty());
  Turns();
  ASSERT_EQ(mice.size(), 2u);
  EXPECT_EQ(mice[0], (os::TrayMouse{os::TrayMouse::Down, os::Button::Right, os::Point{100, 200}}));
  EXPECT_EQ(mice[1].What, os::TrayMouse::Up);
  Item("Activate", [](auto& w) { w.I32(0).I32(0); });  // a host that doesn't know where
  EXPECT_EQ(mice[2], (os::TrayMouse{os::TrayMouse::Down, os::Button::Left, std::nullopt}));
}

TEST_F(StatusNotifier, AHostsPointFarFromThePointerIsTakenForThePointers) {
  Register();
  gPointer = os::Point{1140, 468};                      // on the icon
  Item("Activate", [](auto& w) { w.I32(0).I32(25); });  // MATE's panel says so
  ASSERT_EQ(mice.size(), 2u);
  EXPECT_EQ(mice[0], (os::TrayMouse{os::TrayMouse::Down, os::Button::Left, os::Point{1140, 468}}));
  EXPECT_EQ(mice[1], (os::TrayMouse{os::TrayMouse::Up, os::Button::Left, os::Point{1140, 468}}));
  Item("ContextMenu", [](auto& w) { w.I32(1130).I32(450); });  // near it: where the host says
  EXPECT_EQ(mice[2].At, (os::Point{1130, 450}));
  gPointer.reset();  // a back end that doesn't know the pointer believes the host
  Item("ContextMenu", [](auto& w) { w.I32(0).I32(25); });
  EXPECT_EQ(mice[4].At, (os::Point{0, 25}));
}

TEST_F(StatusNotifier, WhatAPeerAsksForIsBoundedByTheMenu) {
  Register();
  Menu("AboutToShow", [](auto& w) { w.I32(0); });
  // The deepest layout there is, and the most negative depth: the same flat menu.
  for (int32_t depth : {INT_MIN, -1, INT_MAX}) {
    DBusMessage* r = Menu("GetLayout", [depth](auto& w) { Layout(w, 0, depth); });
    ASSERT_EQ(ErrorName(r), "");
    EXPECT_EQ(LayoutIds(r), (std::vector<int32_t>{11, 12, 13})) << depth;
  }
  // Many ids, many of them the same, and many names: each item answered once.
  DBusMessage* r = Menu("GetGroupProperties", [](auto& w) {
    {
      fd::dbus::Writer ids = w.Open(DBUS_TYPE_ARRAY, "i");
      for (int i = 0; i < 100000; ++i) ids.I32(i % 20);
    }
    fd::dbus::Writer names = w.Open(DBUS_TYPE_ARRAY, "s");
    for (int i = 0; i < 20000; ++i) names.Str(i % 2 ? "label" : "no-such-property");
  });
  ASSERT_EQ(ErrorName(r), "");
  int answered = 0;
  for (fd::dbus::Reader list = fd::dbus::Reader(*a, r).Recurse(); list.Type() == DBUS_TYPE_STRUCT;
       list.Next())
    ++answered;
  EXPECT_EQ(answered, 4);  // the root and three items
}

TEST_F(StatusNotifier, AnOwnerThatDeletesTheIconWhileTheMenuIsBuiltEndsTheCallQuietly) {
  Register();
  onMenu = [this] { tray.reset(); };
  Menu("GetLayout", [](auto& w) { Layout(w, 0, -1); });
  EXPECT_EQ(tray, nullptr);
  Turns();  // nothing runs for the item that went
}

TEST_F(StatusNotifier, IntrospectionListsEveryInterfaceThatAnswers) {
  Register();
  for (const char* path : {"/StatusNotifierItem", "/MenuBar"}) {
    DBusMessage* r = Call(path, "org.freedesktop.DBus.Introspectable", "Introspect");
    std::string xml;
    fd::dbus::Reader(*a, r).Str(xml);
    for (const char* iface : {"org.freedesktop.DBus.Properties", "org.freedesktop.DBus.Introspectable",
                              "org.freedesktop.DBus.Peer", "name=\"Set\""})
      EXPECT_NE(xml.find(iface), std::string::npos) << path << " " << iface;
  }
  for (const char* property : {"IconAccessibleDesc", "AttentionAccessibleDesc", "ToolTip", "IconPixmap"}) {
    DBusMessage* r = Call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                          [property](auto& w) { w.Str("org.kde.StatusNotifierItem").Str(property); });
    EXPECT_EQ(ErrorName(r), "") << property;
  }
}

}  // namespace

namespace {

TEST(SessionBus, OnlyTheAutolaunchEntriesOfTheAddressAreLeftOut) {
  const struct {
    const char* address;
    const char* used;
  } cases[] = {
      {"unix:path=/run/user/1000/bus", "unix:path=/run/user/1000/bus"},
      {"autolaunch:", ""},
      {"autolaunch:;unix:path=/tmp/b", "unix:path=/tmp/b"},
      {"unix:path=/tmp/a;autolaunch:scope=x;tcp:host=localhost,port=1",
       "unix:path=/tmp/a;tcp:host=localhost,port=1"},
      {"unix:abstract=autolaunch:", "unix:abstract=autolaunch:"},  // not an autolaunch entry
  };
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string saved = before ? before : "";
  for (const auto& c : cases) {
    setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
    EXPECT_EQ(fd::dbus::SessionAddress(), c.used) << c.address;
    EXPECT_EQ(fd::dbus::SessionBusNamed(), *c.used != 0) << c.address;
  }
  if (before)
    setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
