#include "os/freedesktop/SniItem.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "os/freedesktop/SniModel.h"
#include "os/posix/EventLoop.h"

namespace os::freedesktop::sni {
namespace {

using dbus::Reader;
using dbus::Writer;

constexpr const char* kAppName = "Project1";

Item* activeItem = nullptr;  // the one item of the process

// The item's bus name: KDE's form, which every host and watcher knows.
std::string ServiceName() {
  return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
}

}  // namespace

Item::Item(dbus::Bus& bus, ItemOwner& owner)
    : BusObject(bus), owner_(owner), name_(ServiceName()), menu_(std::make_unique<MenuObject>(bus, owner)) {
  ok_ = menu_->Ok() && bus_.Register(kItemPath, [this](DBusMessage* m) { return OnCall(m); });
  if (ok_) activeItem = this;
}

Item::~Item() {
  *alive_ = false;
  if (ok_) bus_.Unregister(kItemPath);
  menu_.reset();
  bus_.Flush();  // what was said last (the name given up) leaves before the program ends
  if (activeItem == this) activeItem = nullptr;
}

bool Item::Exists() {
  return activeItem != nullptr;
}

// GNOME's AppIndicator extension reads the item (GetAll), then watches our name;
// when our answer comes before the name's owner, the watch wipes Id and Menu from
// its copy, and its second read of them fails inside the extension, which then
// drops the item. It answers RegisterStatusNotifierItem only after it has started
// both, so properties sent once that answer is here reach it after the wipe.
void Item::PropertiesAgain(std::initializer_list<const char*> names) {
  dbus::Message m(a_.dbus_message_new_signal(kItemPath, kPropsIface, "PropertiesChanged"));
  if (!m) return;
  Writer w(a_, m.get());
  w.Str(kItemIface);
  {
    Writer dict = w.Open(DBUS_TYPE_ARRAY, "{sv}");
    for (const char* n : names) {
      Writer entry = dict.Open(DBUS_TYPE_DICT_ENTRY, nullptr);
      entry.Str(n);
      Property(entry, n);
    }
  }
  w.Open(DBUS_TYPE_ARRAY, "s");
  bus_.Send(std::move(m));
}

void Item::IconChanged() {
  Signal("NewIcon");
}

void Item::TipChanged() {
  Signal("NewToolTip");
}

void Item::Signal(const char* name) {
  bus_.Send(dbus::Message(a_.dbus_message_new_signal(kItemPath, kItemIface, name)));
}

void Item::Press(os::Button button, int x, int y) {
  // Later, outside the dispatch: the press may run our own popup menu modally.
  std::optional<os::Point> at;
  if (x || y) at = os::Point{x, y};  // 0,0 is what hosts send when they don't know
  posix::Post([this, button, at, alive = alive_] {
    if (!*alive) return;
    owner_.Press(os::TrayMouse{os::TrayMouse::Down, button, at});
    if (*alive) owner_.Press(os::TrayMouse{os::TrayMouse::Up, button, at});
  });
}

bool Item::OnCall(DBusMessage* m) {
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
  return Standard(m, kItemInterface, [this](Writer& w, std::string_view name) { return Property(w, name); });
}

bool Item::Property(Writer& w, std::string_view name) {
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
    WriteIconPixmaps(w);
  } else if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
    Writer var = w.Open(DBUS_TYPE_VARIANT, "a(iiay)");
    var.Open(DBUS_TYPE_ARRAY, "(iiay)");
  } else if (name == "ToolTip") {
    // The owner's tip, empty when it shows none.
    Writer var = w.Open(DBUS_TYPE_VARIANT, "(sa(iiay)ss)");
    Writer s = var.Open(DBUS_TYPE_STRUCT, nullptr);
    s.Str("");
    s.Open(DBUS_TYPE_ARRAY, "(iiay)");
    s.Str(owner_.Tip()).Str("");
  } else if (name == "ItemIsMenu") {
    w.Open(DBUS_TYPE_VARIANT, "b").Bool(true);
  } else if (name == "Menu") {
    w.Open(DBUS_TYPE_VARIANT, "o").Path(kMenuPath);
  } else {
    return false;
  }
  return true;
}

// The owner's picture, at the sizes a host may want.
void Item::WriteIconPixmaps(Writer& w) {
  Writer var = w.Open(DBUS_TYPE_VARIANT, "a(iiay)");
  Writer array = var.Open(DBUS_TYPE_ARRAY, "(iiay)");
  for (const Pixmap& p : IconPixmaps(owner_.Picture(), owner_.PictureAt())) {
    Writer s = array.Open(DBUS_TYPE_STRUCT, nullptr);
    s.I32(p.Width).I32(p.Height).Bytes(p.Bytes.data(), p.Bytes.size());
  }
}

}  // namespace os::freedesktop::sni
