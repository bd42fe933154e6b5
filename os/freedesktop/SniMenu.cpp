/*
 * Serves the item's dbusmenu object: OnCall dispatches each call, and the methods that read the
 * menu go through WithMenu, which answers at once when the model is built and otherwise posts the
 * owner's Menu call to a later turn and answers from there. MenuModel holds the items and revision
 * that WriteLayout, WriteProps and WriteValue write out, each writing only the keys that were
 * asked for and that the item has. Event and EventGroup are answered at once, and a click reaches
 * the owner through Choose on a later turn. Posted work holds alive_, which the destructor clears,
 * so it does nothing once the object is gone.
 */
#include "os/freedesktop/SniMenu.h"

#include <algorithm>
#include <string>

#include "os/posix/EventLoop.h"

namespace os::freedesktop::sni {
namespace {

using dbus::Reader;
using dbus::Writer;

// Collects consecutive string arguments and stops at the first one that is not a string; a string
// that fails to read is skipped.
std::vector<std::string> ReadStrings(Reader r) {
  std::vector<std::string> out;
  for (std::string s; r.Type() == DBUS_TYPE_STRING; r.Next())
    if (r.Str(s)) out.push_back(s);
  return out;
}

// The ids of `r` that the menu knows, each once, in the menu's order (the root
// first); every id when the list is empty. Bounded by the menu, whatever was asked.
std::vector<int32_t> KnownIds(const MenuModel& menu, Reader r, std::vector<int32_t>* unknown = nullptr) {
  const auto& items = menu.Items();
  // Slot 0 is the root and slot i+1 is items[i]; every slot starts true only when the reader holds
  // no element, which is how an empty id list means every id. Marking slots collapses duplicates:
  // asking for [5, 5, 0] gives [0, 5].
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
  // The result follows the menu's order, not the order of the request.
  for (size_t i = 0; i < asked.size(); ++i)
    if (asked[i]) out.push_back(i == 0 ? 0 : int32_t(items[i - 1].Id));
  return out;
}

}  // namespace

MenuObject::MenuObject(dbus::Bus& bus, MenuOwner& owner) : BusObject(bus), owner_(owner) {
  // ok_ records whether registration worked, so the destructor unregisters only what was
  // registered.
  ok_ = bus_.Register(kMenuPath, [this](DBusMessage* m) { return OnCall(m); });
}

// Clearing alive_ first makes every task this object has posted return without touching it.
MenuObject::~MenuObject() {
  *alive_ = false;
  if (ok_) bus_.Unregister(kMenuPath);
}

void MenuObject::LayoutUpdated() {
  dbus::Message m(a_.dbus_message_new_signal(kMenuPath, kMenuIface, "LayoutUpdated"));
  if (!m) return;
  // The revision lets the host tell layouts apart; parent 0 says that everything under the root
  // changed.
  Writer(a_, m.get()).U32(menu_.Revision()).I32(0);
  bus_.Send(std::move(m));
}

void MenuObject::Refresh() {
  // A local copy of the flag outlives this object, so it can still be read if the owner's Menu
  // deletes us.
  const std::shared_ptr<bool> alive = alive_;
  std::vector<os::MenuItem> items = owner_.Menu();  // runs the owner's code: we may be gone after
  // Update marks the model built even when nothing changed; only a real change raises the revision
  // and sends the signal.
  if (*alive && menu_.Update(items)) LayoutUpdated();
}

void MenuObject::WithMenu(DBusMessage* call, bool rebuild,
                          std::function<void(DBusMessage*, bool changed)> answer) {
  // Already built and no rebuild asked for: answered synchronously, inside the dispatch, with
  // changed false.
  if (!rebuild && menu_.Built()) return answer(call, false);
  // The extra reference keeps the call alive past the dispatch; keep takes it over and releases it
  // when the task ends, even when the object is gone.
  a_.dbus_message_ref(call);
  posix::Post([this, alive = alive_, call, answer = std::move(answer)] {
    const dbus::Message keep(call);
    if (!*alive) return;
    const uint32_t before = menu_.Revision();
    Refresh();
    // Checked again because Refresh ran the owner's code; changed is whether the revision moved,
    // e.g. 4 before and 5 after gives true.
    if (*alive) answer(call, menu_.Revision() != before);
  });
}

void MenuObject::Choose(int32_t id) {
  // Posted so that the owner's handler runs outside the bus's dispatch.
  posix::Post([this, id, alive = alive_] {
    if (*alive) owner_.MenuChoice(uint32_t(id));  // may end the program's loop, or delete us
  });
}

bool MenuObject::Property(Writer& w, std::string_view name) {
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

void MenuObject::WriteValue(Writer& w, int32_t id, MenuKey key) {
  // Null for the root or an unknown id, which then get an empty label and enabled false.
  const os::MenuItem* item = menu_.Find(id);
  switch (key) {
    // These two values are written whatever the id; callers reach them only where MenuKeysOf
    // grants the key.
    case KeyChildrenDisplay:
      w.Open(DBUS_TYPE_VARIANT, "s").Str("submenu");
      break;
    case KeyType:
      w.Open(DBUS_TYPE_VARIANT, "s").Str("separator");
      break;
    case KeyLabel:
      w.Open(DBUS_TYPE_VARIANT, "s").Str(Label(item ? item->Caption : ""));
      break;
    case KeyEnabled:
      w.Open(DBUS_TYPE_VARIANT, "b").Bool(item && item->Enabled);
      break;
    case KeyVisible:
      w.Open(DBUS_TYPE_VARIANT, "b").Bool(true);
      break;
  }
}

void MenuObject::WriteProps(Writer& dict, int32_t id, unsigned keys) {
  // Example: a separator has only KeyType, so asking for label and type (9) gives 8 and writes
  // just "type".
  const unsigned has = MenuKeysOf(menu_, id) & keys;
  // Bits are walked in ascending order, so entries come out as label, enabled, visible, type,
  // children-display.
  for (unsigned k = 1; k <= KeyChildrenDisplay; k <<= 1) {
    if (!(has & k)) continue;
    Writer e = dict.Open(DBUS_TYPE_DICT_ENTRY, nullptr);
    e.Str(MenuKeyName(MenuKey(k)));
    WriteValue(e, id, MenuKey(k));
  }
}

void MenuObject::WriteLayout(Writer& parent, int32_t id, bool children, unsigned keys) {
  Writer s = parent.Open(DBUS_TYPE_STRUCT, nullptr);
  s.I32(id);
  {
    Writer dict = s.Open(DBUS_TYPE_ARRAY, "{sv}");
    WriteProps(dict, id, keys);
  }
  // Opened even with no children, because the struct's signature needs the array.
  Writer list = s.Open(DBUS_TYPE_ARRAY, "v");
  if (id != 0 || !children) return;  // only the root has items under it
  for (const os::MenuItem& item : menu_.Items()) {
    Writer v = list.Open(DBUS_TYPE_VARIANT, "(ia{sv}av)");
    // Items are written with children false: they have nothing under them, so any depth past one
    // gives the same tree.
    WriteLayout(v, int32_t(item.Id), false, keys);
  }
}
bool MenuObject::OnCall(DBusMessage* m) {
  // Signals and replies are left unhandled by returning false.
  if (a_.dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
  auto is = [&](const char* method) { return a_.dbus_message_is_method_call(m, kMenuIface, method); };
  if (is("GetLayout")) {
    // Args has already answered InvalidArgs; returning true marks the call as handled.
    if (!Args(m, "iias")) return true;
    WithMenu(m, false, [this](DBusMessage* call, bool) {
      // Any depth other than 0, including the protocol's -1, brings in the root's children.
      int32_t parent = 0, depth = -1;
      Reader args(a_, call);
      args.I32(parent);
      args.Next();
      args.I32(depth);
      args.Next();
      const unsigned keys = MenuKeys(ReadStrings(args.Recurse()));
      // Checked only after the menu is built, since which ids exist depends on it.
      if (!menu_.Known(parent)) return Error(call, kInvalidArgs, "no such menu item");
      Reply(call, [&](Writer& w) {
        w.U32(menu_.Revision());
        WriteLayout(w, parent, depth != 0, keys);
      });
    });
    return true;
  }
  if (is("GetGroupProperties")) {
    if (!Args(m, "aias")) return true;
    WithMenu(m, false, [this](DBusMessage* call, bool) {
      Reader args(a_, call);
      // Unknown ids are dropped without an error; an empty list gives the root and every item.
      const std::vector<int32_t> ids = KnownIds(menu_, args.Recurse());
      args.Next();
      const unsigned keys = MenuKeys(ReadStrings(args.Recurse()));
      Reply(call, [&](Writer& w) {
        Writer array = w.Open(DBUS_TYPE_ARRAY, "(ia{sv})");
        for (int32_t id : ids) {
          Writer s = array.Open(DBUS_TYPE_STRUCT, nullptr);
          s.I32(id);
          Writer dict = s.Open(DBUS_TYPE_ARRAY, "{sv}");
          WriteProps(dict, id, keys);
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
      // A one-element array, so an empty name yields no key instead of every key; one name maps to
      // at most one bit, so key is a single MenuKey. Example: "label" on a separator gives 1 & 8 =
      // 0, hence UnknownProperty.
      const std::string names[] = {name};
      const unsigned key = MenuKeys(names) & MenuKeysOf(menu_, id);
      if (!key) return Error(call, kUnknownProperty, "the item has no such property");
      Reply(call, [&](Writer& w) { WriteValue(w, id, MenuKey(key)); });
    });
    return true;
  }
  if (is("Event") || is("EventGroup")) {
    const bool group = is("EventGroup");
    if (!Args(m, group ? "a(isvu)" : "isvu")) return true;
    // Ids name items from registration on, built menu or not; one no item has any
    // more runs nothing.
    std::vector<int32_t> errors;
    // Reads the id and event name of one entry; the data and timestamp are not used.
    auto event = [&](Reader r) {
      int32_t id = 0;
      std::string what;
      r.I32(id);
      r.Next();
      r.Str(what);
      // Before the menu was ever built every id is accepted, so no build is needed to take a
      // click.
      if (menu_.Built() && !menu_.Known(id)) return errors.push_back(id);
      // Only a click on a non-root item acts, and once built only on an enabled item that is not a
      // separator.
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
    // Each struct is handled in turn; unknown ids are gathered for the reply while the known ones
    // still act.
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
    // Always rebuilds, whichever ids were named.
    WithMenu(m, true, [this](DBusMessage* call, bool changed) {
      std::vector<int32_t> unknown;
      Reader args(a_, call);
      // Only the unknown ids are used here; the known ones are discarded.
      KnownIds(menu_, args.Recurse(), &unknown);
      Reply(call, [&](Writer& w) {
        {
          Writer updates = w.Open(DBUS_TYPE_ARRAY, "i");
          // When the rebuild gave a new revision, the root is named as the one whose layout
          // changed.
          if (changed) updates.I32(0);
        }
        Writer errs = w.Open(DBUS_TYPE_ARRAY, "i");
        for (int32_t id : unknown) errs.I32(id);
      });
    });
    return true;
  }
  // Anything else goes to Standard, for Introspect and the Properties calls over this object's
  // properties.
  return Standard(m, kMenuInterface, [this](Writer& w, std::string_view name) { return Property(w, name); });
}

}  // namespace os::freedesktop::sni
