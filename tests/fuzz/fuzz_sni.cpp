// The StatusNotifierItem and its menu on a bus without a connection, fed whatever
// another program of the session could send it. Each input makes a new item
// (a few messages), so a run depends on its input alone.
//
// Input: one setup byte, then records of a kind byte, a length (2 bytes, little
// endian) and that many bytes.
//   setup: bits 0-2 how far the item gets before the records: 0 nothing answered,
//          1 the watcher's owner known, 2 its host asked, 3 the name requested,
//          4 registered, 5 the menu built, 6 and a new icon, 7 and the icon
//          deleted; bit 3 the watcher has no host; the listener then deletes the
//          icon while it builds the menu (bit 4) or on a choice (bit 5), gives
//          another menu every other time (bit 6), deletes or adds the icon again
//          on each press (bit 7).
//   kind:  bit 7 clear: the bytes are a marshalled message; bits 0-1 give it
//          another path (kPaths), bits 2-6 another interface and member (kTargets,
//          0 keeps its own). Bit 7 set: the bytes describe a message (Build).
// After each message the loop runs until it has nothing left to do; the item's
// timers (a watcher's grace period, a registration retried, the wait for the
// watcher's answers) are 300 ms and more and do not come due within an input,
// which takes tens of milliseconds at most.
// Whatever the item sends must read back as a message, and a call is answered at
// most once (never when it asked for no reply).
//
//   fuzz_sni --make-seeds DIR   writes the seeds (tests/fuzz/corpus/sni) and exits
//   FUZZ_SNI_VERBOSE=1          prints what goes in and out
#include <dbus/dbus.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/freedesktop/DBus.h"
#include "os/freedesktop/SniModel.h"
#include "os/freedesktop/StatusNotifier.h"
#include "os/posix/EventLoop.h"

namespace {

namespace fd = os::freedesktop;
using fd::dbus::Message;
using fd::dbus::Writer;

const fd::dbus::Api* a = nullptr;
bool verbose = false;

constexpr const char* kWatcherOwner = ":1.7";
constexpr const char* kPaths[] = {nullptr, "/StatusNotifierItem", "/MenuBar", "/"};
constexpr const char* kSenders[] = {kWatcherOwner, "org.freedesktop.DBus", ":1.99", nullptr};

struct Target {
  bool signal;
  const char* path;
  const char* iface;
  const char* member;
};
constexpr Target kTargets[] = {
    {false, "/MenuBar", "com.canonical.dbusmenu", "GetLayout"},
    {false, "/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties"},
    {false, "/MenuBar", "com.canonical.dbusmenu", "GetProperty"},
    {false, "/MenuBar", "com.canonical.dbusmenu", "Event"},
    {false, "/MenuBar", "com.canonical.dbusmenu", "EventGroup"},
    {false, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow"},
    {false, "/MenuBar", "com.canonical.dbusmenu", "AboutToShowGroup"},
    {false, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate"},
    {false, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu"},
    {false, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "SecondaryActivate"},
    {false, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll"},
    {false, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ProvideXdgActivationToken"},
    {false, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get"},
    {false, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll"},
    {false, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Set"},
    {false, "/MenuBar", "org.freedesktop.DBus.Properties", "Get"},
    {false, "/MenuBar", "org.freedesktop.DBus.Properties", "GetAll"},
    {false, "/StatusNotifierItem", "org.freedesktop.DBus.Introspectable", "Introspect"},
    {false, "/MenuBar", "org.freedesktop.DBus.Introspectable", "Introspect"},
    {false, "/StatusNotifierItem", "org.freedesktop.DBus.Peer", "Ping"},
    {true, "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged"},
    {true, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", "StatusNotifierHostRegistered"},
    {true, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", "StatusNotifierHostUnregistered"},
    {true, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered"},
    {true, "/org/freedesktop/DBus/Local", "org.freedesktop.DBus.Local", "Disconnected"},
};
constexpr size_t kTargetCount = sizeof kTargets / sizeof kTargets[0];

// Argument lists the item's methods and its peers' replies take, for a built
// message to hit the right one more often than chance would.
constexpr const char* kBodies[] = {"",   "iias", "aias", "is", "isvu", "a(isvu)", "i",  "ai",
                                   "ss", "s",    "ssv",  "ii", "v",    "u",       "sss"};
constexpr const char* kVariants[] = {"i",  "s",     "b",          "u",  "y", "as",
                                     "ai", "a{sv}", "(ia{sv}av)", "ay", "o", "v"};
// Strings the item looks for: menu property names, event kinds, its interfaces.
constexpr const char* kWords[] = {"clicked",
                                  "label",
                                  "enabled",
                                  "visible",
                                  "type",
                                  "children-display",
                                  "org.kde.StatusNotifierItem",
                                  "com.canonical.dbusmenu",
                                  "org.kde.StatusNotifierWatcher",
                                  "IconPixmap",
                                  "ToolTip",
                                  "Version",
                                  "hovered",
                                  "IsStatusNotifierHostRegistered",
                                  kWatcherOwner,
                                  ""};
constexpr const char* kObjectPaths[] = {"/", "/MenuBar", "/StatusNotifierItem",
                                        "/org/ayatana/NotificationItem/p1"};
constexpr const char* kSignatures[] = {"", "i", "a{sv}", "(iiay)"};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_sni: %s\n", what.c_str());
  std::abort();
}

void Turns() {
  for (int turn = 0; os::posix::WaitAndDispatchOnce(0); ++turn)
    if (turn == 1000) Fail("the loop still has work after 1000 turns");
}

std::string Describe(DBusMessage* m) {
  auto str = [](const char* s) { return std::string(s ? s : "-"); };
  const char* types[] = {"?", "call", "return", "error", "signal"};
  const int t = a->dbus_message_get_type(m);
  return std::string(types[t >= 0 && t <= 4 ? t : 0]) + " " + str(a->dbus_message_get_path(m)) + " " +
         str(a->dbus_message_get_member(m)) + str(a->dbus_message_get_error_name(m)) + " (" +
         str(a->dbus_message_get_signature(m)) + ") serial " + std::to_string(a->dbus_message_get_serial(m)) +
         " reply to " + std::to_string(a->dbus_message_get_reply_serial(m));
}

std::vector<uint8_t> Marshal(DBusMessage* m) {
  char* bytes = nullptr;
  int n = 0;
  if (!a->dbus_message_marshal(m, &bytes, &n)) Fail("out of memory");
  std::vector<uint8_t> out(bytes, bytes + n);
  a->dbus_free(bytes);
  return out;
}

Message Demarshal(const uint8_t* data, size_t n) {
  DBusError err;
  a->dbus_error_init(&err);
  Message m(a->dbus_message_demarshal(reinterpret_cast<const char*>(data), int(n), &err));
  a->dbus_error_free(&err);
  return m;
}

// The bytes of a record, read one value at a time; zeros past the end.
struct Cursor {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() { return n ? (--n, *p++) : 0; }
  uint64_t Bits(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(Byte()) << (8 * i);
    return v;
  }
};

// One complete type, made up from the bytes; containers at most 4 deep.
void MakeType(Cursor& c, std::string& sig, int depth) {
  static const char basic[] = "ybnqiuxtdsog";
  const uint8_t b = c.Byte();
  const int k = b % 16;
  if (k < 12 || depth >= 4 || sig.size() > 200) {
    sig += basic[k % 12];
  } else if (k == 12) {
    sig += 'v';
  } else if (k == 13) {
    sig += 'a';
    MakeType(c, sig, depth + 1);
  } else if (k == 14) {
    sig += '(';
    for (int i = 0, n = 1 + (b >> 4) % 3; i < n; ++i) MakeType(c, sig, depth + 1);
    sig += ')';
  } else {
    sig += "a{";
    sig += basic[(b >> 4) % 12];
    MakeType(c, sig, depth + 1);
    sig += '}';
  }
}

const char* SkipType(const char* s) {
  if (*s == 'a') return SkipType(s + 1);
  if (*s == '(' || *s == '{') {
    const char end = *s == '(' ? ')' : '}';
    for (++s; *s != end;) s = SkipType(s);
  }
  return s + 1;
}

// Appends one value of the complete type at `sig` (which it passes) from the
// bytes. `budget` bounds the number of values in one message.
void WriteValue(DBusMessageIter* it, const char*& sig, Cursor& c, int& budget, int depth) {
  const char t = *sig++;
  --budget;
  auto basic = [&](int type, const void* v) { a->dbus_message_iter_append_basic(it, type, v); };
  switch (t) {
    case 'y': {
      const uint8_t v = c.Byte();
      return basic(DBUS_TYPE_BYTE, &v);
    }
    case 'b': {
      const dbus_bool_t v = c.Byte() & 1;
      return basic(DBUS_TYPE_BOOLEAN, &v);
    }
    case 'n':
    case 'q': {
      const uint16_t v = uint16_t(c.Bits(2));
      return basic(t == 'n' ? DBUS_TYPE_INT16 : DBUS_TYPE_UINT16, &v);
    }
    case 'i':
    case 'u': {
      const uint32_t v = uint32_t(c.Bits(4));
      return basic(t == 'i' ? DBUS_TYPE_INT32 : DBUS_TYPE_UINT32, &v);
    }
    case 'x':
    case 't':
    case 'd': {
      const uint64_t v = c.Bits(8);
      return basic(t == 'x' ? DBUS_TYPE_INT64 : t == 't' ? DBUS_TYPE_UINT64 : DBUS_TYPE_DOUBLE, &v);
    }
    case 's': {
      const uint8_t len = c.Byte();
      std::string s;
      if (len >= 0xF0) {
        s = kWords[len - 0xF0];
      } else {
        for (int i = 0; i < len && c.n; ++i) s += char(c.Byte());
      }
      s = fd::sni::ValidUtf8(s);
      const char* p = s.c_str();
      return basic(DBUS_TYPE_STRING, &p);
    }
    case 'o': {
      const char* p = kObjectPaths[c.Byte() % 4];
      return basic(DBUS_TYPE_OBJECT_PATH, &p);
    }
    case 'g': {
      const char* p = kSignatures[c.Byte() % 4];
      return basic(DBUS_TYPE_SIGNATURE, &p);
    }
    case 'v': {
      const uint8_t pick = c.Byte();
      std::string inner;
      if (pick < std::size(kVariants) * 16 && depth < 6)
        inner = kVariants[pick % std::size(kVariants)];
      else if (depth < 6)
        MakeType(c, inner, 0);
      else
        inner = "i";
      DBusMessageIter sub;
      a->dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, inner.c_str(), &sub);
      const char* s = inner.c_str();
      WriteValue(&sub, s, c, budget, depth + 1);
      a->dbus_message_iter_close_container(it, &sub);
      return;
    }
    case 'a': {
      const char* from = sig;
      sig = SkipType(sig);
      const std::string element(from, sig);
      int count = c.Byte();
      if (count >= 0xF8) count = (count - 0xF7) * 512;  // now and then a long one
      count = std::max(0, std::min(count, budget));
      DBusMessageIter sub;
      a->dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, element.c_str(), &sub);
      for (int i = 0; i < count && budget > 0; ++i) {
        const char* e = element.c_str();
        WriteValue(&sub, e, c, budget, depth + 1);
      }
      a->dbus_message_iter_close_container(it, &sub);
      return;
    }
    case '(':
    case '{': {
      DBusMessageIter sub;
      a->dbus_message_iter_open_container(it, t == '(' ? DBUS_TYPE_STRUCT : DBUS_TYPE_DICT_ENTRY, nullptr,
                                          &sub);
      while (*sig != ')' && *sig != '}') WriteValue(&sub, sig, c, budget, depth + 1);
      ++sig;
      a->dbus_message_iter_close_container(it, &sub);
      return;
    }
  }
}

const os::MenuItem kMenu[] = {{"_Show", true, true, 11},
                              {"-", true, false, 12},
                              {"Hide", false, false, 13},
                              {"E\xFFxit", true, false, 14}};
// The other menu: an item gone, one new, and items the item must leave out (no
// id, another's id, an id past the bus's int32).
const os::MenuItem kOtherMenu[] = {{"-", true, false, 12},           {"Hide", true, false, 13},
                                   {"Exit", true, false, 14},        {"New", true, false, 15},
                                   {"Again", true, false, 14},       {"None", true, false, 0},
                                   {"Far", true, false, 0x80000000u}};

const uint32_t kPixels[2][6] = {{0xFF112233, 0, 0xFFFFFFFF, 0x80808080, 0xFF000000, 0x01020304},
                                {0xFF332211, 0xFF332211, 0, 0, 0x7F00FF00, 0xFFFFFFFF}};

// The icon the item falls back on: it shows wherever it is added.
class OtherIcon final : public os::TrayIcon {
 public:
  bool Add(const os::TrayIconData&) override { return !present_ && (present_ = true); }
  bool Modify(const os::TrayIconData&) override { return present_; }
  bool Delete() override { return present_ && !(present_ = false); }
  bool Shown() const override { return present_; }

 private:
  bool present_ = false;
};

std::unique_ptr<os::TrayIcon> MakeOtherIcon(os::TrayListener&) {
  return std::make_unique<OtherIcon>();
}

// One item on its own bus, its listener, and what it sends.
class Harness final : public os::TrayListener {
 public:
  explicit Harness(uint8_t setup) : setup_(setup) {
    bus_ = fd::dbus::Bus::Detached(*a, [this](DBusMessage* m) { Sent(m); });
    tray_ = fd::CreateTrayOn(*bus_, *this, &MakeOtherIcon);
    tray_->Add(os::TrayIconData{{kPixels[0], 3, 2, 3}, "Project1 ✓"});
    Turns();
    const int stage = setup & 7;
    const bool host = !(setup & 8);
    if (stage >= 1) Answer("GetNameOwner", [](Writer& w) { w.Str(kWatcherOwner); });
    if (stage >= 2) Answer("Get", [host](Writer& w) { w.Open(DBUS_TYPE_VARIANT, "b").Bool(host); });
    if (stage >= 3 && host)
      Answer("RequestName", [](Writer& w) { w.U32(DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER); });
    if (stage >= 4 && host) {
      Answer("RegisterStatusNotifierItem", nullptr);
      if (!tray_->Shown()) Fail("the item did not register");
    }
    if (stage >= 5) {
      Message m(
          a->dbus_message_new_method_call(nullptr, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow"));
      a->dbus_message_set_serial(m.get(), ++serial_);
      Writer(*a, m.get()).I32(0);
      Deliver(m.get());
    }
    if (stage == 6)
      tray_->Modify(os::TrayIconData{{kPixels[1], 2, 3, 2}, "Project1 (2)", [](int size) {
                                       return std::vector<uint32_t>(size_t(size) * size_t(size), 0xFF00FF00u);
                                     }});
    if (stage == 7) present_ = !tray_->Delete();
    Turns();
    armed_ = true;
  }

  ~Harness() override {
    armed_ = false;
    tray_.reset();
    Turns();
    bus_.reset();
  }

  // A record of the input.
  void Record(uint8_t kind, const uint8_t* data, size_t n) {
    Message m = (kind & 0x80) ? Build(kind, Cursor{data, n}) : Demarshal(data, n);
    if (!m) return;
    const int type = a->dbus_message_get_type(m.get());
    if (!(kind & 0x80) && (type == DBUS_MESSAGE_TYPE_METHOD_CALL || type == DBUS_MESSAGE_TYPE_SIGNAL)) {
      if (const unsigned t = (kind >> 2) & 31) {
        const Target& to = kTargets[(t - 1) % kTargetCount];
        a->dbus_message_set_path(m.get(), to.path);
        a->dbus_message_set_interface(m.get(), to.iface);
        a->dbus_message_set_member(m.get(), to.member);
      }
      if (kind & 3) a->dbus_message_set_path(m.get(), kPaths[kind & 3]);
    }
    Deliver(m.get());
  }

  // A message from the bus, then the loop until it is done.
  void Deliver(DBusMessage* m) {
    if (verbose) std::fprintf(stderr, "in:  %s\n", Describe(m).c_str());
    const bool call = a->dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL;
    current_ = call ? a->dbus_message_get_serial(m) : 0;
    replies_ = 0;
    bus_->Deliver(m);
    Turns();
    if (replies_ > (a->dbus_message_get_no_reply(m) ? 0 : 1))
      Fail(std::to_string(replies_) + " answers to " + Describe(m));
    current_ = 0;
  }

  // The item's last call of `method`, or null.
  DBusMessage* LastCall(const char* method) const {
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
      if (std::strcmp(a->dbus_message_get_member(it->get()), method) == 0) return it->get();
    return nullptr;
  }

  // Answers the item's last call of `method` as the bus or the watcher would.
  Message Reply(const char* method, const std::function<void(Writer&)>& fill) {
    DBusMessage* call = LastCall(method);
    if (!call) Fail(std::string("the item did not call ") + method);
    Message r(a->dbus_message_new_method_return(call));
    a->dbus_message_set_sender(r.get(),
                               std::strcmp(a->dbus_message_get_path(call), "/org/freedesktop/DBus") == 0
                                   ? "org.freedesktop.DBus"
                                   : kWatcherOwner);
    a->dbus_message_set_serial(r.get(), ++serial_);
    if (fill) {
      Writer w(*a, r.get());
      fill(w);
    }
    return r;
  }

  // The listener: records what it hears, and plays the tricks the setup asks for.
  void OnTrayMouse(const os::TrayMouse& m) override {
    ++presses_;
    if (!armed_ || !(setup_ & 0x80) || m.What != os::TrayMouse::Up || !tray_) return;
    present_ = present_ ? !tray_->Delete() : tray_->Add(os::TrayIconData{{kPixels[1], 2, 3, 2}, ""});
  }
  std::vector<os::MenuItem> TrayMenu() override {
    ++menus_;
    const bool other = armed_ && (setup_ & 0x40) && menus_ % 2 == 0;
    std::vector<os::MenuItem> items(other ? std::begin(kOtherMenu) : std::begin(kMenu),
                                    other ? std::end(kOtherMenu) : std::end(kMenu));
    if (armed_ && (setup_ & 0x10)) tray_.reset();
    return items;
  }
  void OnTrayMenuChoice(uint32_t id) override {
    chosen_.push_back(id);
    if (armed_ && (setup_ & 0x20)) tray_.reset();
  }

 private:
  void Answer(const char* method, const std::function<void(Writer&)>& fill) {
    Message r = Reply(method, fill);
    Deliver(r.get());
  }

  // What the item sends: it must read back from its bytes, as the bus would take it.
  void Sent(DBusMessage* m) {
    if (!a->dbus_message_get_serial(m)) a->dbus_message_set_serial(m, ++serial_);
    if (verbose) std::fprintf(stderr, "out: %s\n", Describe(m).c_str());
    const std::vector<uint8_t> bytes = Marshal(m);
    if (!Demarshal(bytes.data(), bytes.size()))
      Fail("the item sent a message that does not read back: " + Describe(m));
    switch (a->dbus_message_get_type(m)) {
      case DBUS_MESSAGE_TYPE_METHOD_CALL:
        a->dbus_message_ref(m);
        calls_.emplace_back(m);
        if (calls_.size() > 8) calls_.erase(calls_.begin());
        break;
      case DBUS_MESSAGE_TYPE_METHOD_RETURN:
      case DBUS_MESSAGE_TYPE_ERROR:
        if (current_ && a->dbus_message_get_reply_serial(m) == current_) ++replies_;
        break;
    }
  }

  // A message described by the bytes. The first: bits 0-1 a call or signal of
  // the kind's target (0, 3), an answer (1) or error (2) to one of the item's
  // last four calls (bits 4-5, the latest first); bits 2-3 the sender
  // (kSenders); bit 6 no reply wanted. The second: the arguments' signature
  // (kBodies, else made up from the bytes that follow). The rest: their values.
  Message Build(uint8_t kind, Cursor c) {
    const uint8_t head = c.Byte();
    const int how = head & 3;  // 1 answers one of the item's last calls, 2 refuses it
    const char* sender = kSenders[(head >> 2) & 3];
    Message m;
    if (how == 1 || how == 2) {
      const size_t back = (head >> 4) & 3;
      if (back >= calls_.size()) return nullptr;
      DBusMessage* call = calls_[calls_.size() - 1 - back].get();
      m.reset(how == 1 ? a->dbus_message_new_method_return(call)
                       : a->dbus_message_new_error(call, "org.freedesktop.DBus.Error.Failed", nullptr));
    } else {
      const unsigned t = (kind >> 2) & 31;
      const Target& to = kTargets[t ? (t - 1) % kTargetCount : 0];
      const char* path = (kind & 3) ? kPaths[kind & 3] : to.path;
      m.reset(to.signal ? a->dbus_message_new_signal(path, to.iface, to.member)
                        : a->dbus_message_new_method_call(nullptr, path, to.iface, to.member));
      if (m && (head & 0x40)) a->dbus_message_set_no_reply(m.get(), TRUE);
    }
    if (!m) return nullptr;
    if (sender) a->dbus_message_set_sender(m.get(), sender);
    a->dbus_message_set_serial(m.get(), ++serial_);

    const uint8_t pick = c.Byte();
    std::string sig;
    if (pick < std::size(kBodies) * 8) {
      sig = kBodies[pick % std::size(kBodies)];
    } else {
      for (int i = 0, n = 1 + pick % 4; i < n; ++i) MakeType(c, sig, 0);
    }
    DBusMessageIter it;
    a->dbus_message_iter_init_append(m.get(), &it);
    int budget = 8192;
    for (const char* s = sig.c_str(); *s;) WriteValue(&it, s, c, budget, 0);
    // What the bus would deliver: the message read back from its bytes.
    const std::vector<uint8_t> bytes = Marshal(m.get());
    return Demarshal(bytes.data(), bytes.size());
  }

  uint8_t setup_;
  bool armed_ = false;
  bool present_ = true;
  std::unique_ptr<fd::dbus::Bus> bus_;
  std::unique_ptr<os::TrayIcon> tray_;
  std::vector<Message> calls_;  // the item's last calls, the latest last
  uint32_t serial_ = 1000;      // of what the test sends, and of what the item sends unnumbered
  uint32_t current_ = 0;        // the call being delivered
  int replies_ = 0;             // answers to it
  int presses_ = 0;
  int menus_ = 0;
  std::vector<uint32_t> chosen_;
};

// ---------------------------------------------------------------------------
// Seeds: real calls, marshalled.

class Seed {
 public:
  explicit Seed(uint8_t setup) : bytes_{setup} {}
  Seed& Raw(DBusMessage* m, uint8_t route = 0) {
    Add(route & 0x7F, Marshal(m));
    return *this;
  }
  Seed& Built(uint8_t kind, std::vector<uint8_t> payload) {
    Add(kind | 0x80, std::move(payload));
    return *this;
  }
  void Save(const std::filesystem::path& dir, const std::string& name) const {
    std::ofstream f(dir / (name + ".bin"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
    if (!f) Fail("cannot write " + (dir / name).string());
  }

 private:
  void Add(uint8_t kind, const std::vector<uint8_t>& payload) {
    bytes_.push_back(kind);
    bytes_.push_back(uint8_t(payload.size()));
    bytes_.push_back(uint8_t(payload.size() >> 8));
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  }
  std::vector<uint8_t> bytes_;
};

uint32_t seedSerial = 100;

// A call from a peer, numbered as a bus numbers them.
Message Call(const char* path, const char* iface, const char* method,
             const std::function<void(Writer&)>& fill = nullptr) {
  Message m(a->dbus_message_new_method_call("org.kde.StatusNotifierItem-1-1", path, iface, method));
  a->dbus_message_set_sender(m.get(), ":1.42");
  a->dbus_message_set_serial(m.get(), ++seedSerial);
  if (fill) {
    Writer w(*a, m.get());
    fill(w);
  }
  return m;
}
Message MenuCall(const char* method, const std::function<void(Writer&)>& fill = nullptr) {
  return Call("/MenuBar", "com.canonical.dbusmenu", method, fill);
}
Message ItemCall(const char* method, const std::function<void(Writer&)>& fill = nullptr) {
  return Call("/StatusNotifierItem", "org.kde.StatusNotifierItem", method, fill);
}
Message Signal(const char* sender, const char* path, const char* iface, const char* name,
               const std::function<void(Writer&)>& fill = nullptr) {
  Message m(a->dbus_message_new_signal(path, iface, name));
  a->dbus_message_set_sender(m.get(), sender);
  a->dbus_message_set_serial(m.get(), ++seedSerial);
  if (fill) {
    Writer w(*a, m.get());
    fill(w);
  }
  return m;
}
Message OwnerChanged(const char* sender, const char* before, const char* after) {
  return Signal(sender, "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                [&](Writer& w) { w.Str("org.kde.StatusNotifierWatcher").Str(before).Str(after); });
}

void Layout(Writer& w, int32_t parent, int32_t depth, std::initializer_list<const char*> names) {
  w.I32(parent).I32(depth);
  Writer list = w.Open(DBUS_TYPE_ARRAY, "s");
  for (const char* n : names) list.Str(n);
}
void Ids(Writer& w, std::initializer_list<int32_t> ids) {
  Writer list = w.Open(DBUS_TYPE_ARRAY, "i");
  for (int32_t id : ids) list.I32(id);
}
void Event(Writer& w, int32_t id, const char* what) {
  w.I32(id).Str(what);
  w.Open(DBUS_TYPE_VARIANT, "i").I32(0);
  w.U32(0);
}

constexpr uint8_t kRegistered = 4, kBuilt = 5;

void MakeSeeds(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto save = [&](const std::string& name, uint8_t setup, std::initializer_list<Message> messages) {
    Seed s(setup);
    for (const Message& m : messages) s.Raw(m.get());
    s.Save(dir, name);
  };
  const char* item = "org.kde.StatusNotifierItem";
  const char* menu = "com.canonical.dbusmenu";
  const char* props = "org.freedesktop.DBus.Properties";

  save("getlayout-all", kRegistered, {MenuCall("GetLayout", [](Writer& w) { Layout(w, 0, -1, {}); })});
  save("getlayout-label-intmin", kBuilt,
       {MenuCall("GetLayout", [](Writer& w) { Layout(w, 0, INT_MIN, {"label"}); })});
  save("getlayout-item", kBuilt, {MenuCall("GetLayout", [](Writer& w) {
         Layout(w, 14, 1, {"label", "enabled", "type", "x"});
       })});
  save("getgroupproperties", kRegistered, {MenuCall("GetGroupProperties", [](Writer& w) {
         Ids(w, {0, 1, 2});
         w.Open(DBUS_TYPE_ARRAY, "s");
       })});
  save("getgroupproperties-items", kBuilt, {MenuCall("GetGroupProperties", [](Writer& w) {
         Ids(w, {14, 12, 0, 13, 99, 11, -1});
         Writer names = w.Open(DBUS_TYPE_ARRAY, "s");
         names.Str("label").Str("visible").Str("children-display");
       })});
  save("getproperty", kBuilt,
       {MenuCall("GetProperty", [](Writer& w) { w.I32(11).Str("label"); }),
        MenuCall("GetProperty", [](Writer& w) { w.I32(12).Str("type"); }),
        MenuCall("GetProperty", [](Writer& w) { w.I32(0).Str("children-display"); })});
  save("event-clicked", kRegistered, {MenuCall("Event", [](Writer& w) { Event(w, 11, "clicked"); })});
  save("event-disabled-built", kBuilt | 0x20,
       {MenuCall("Event", [](Writer& w) { Event(w, 13, "clicked"); }),
        MenuCall("Event", [](Writer& w) { Event(w, 14, "clicked"); })});
  save("eventgroup", kBuilt, {MenuCall("EventGroup", [](Writer& w) {
         Writer list = w.Open(DBUS_TYPE_ARRAY, "(isvu)");
         for (int32_t id : {11, 99, 0}) {
           Writer e = list.Open(DBUS_TYPE_STRUCT, nullptr);
           e.I32(id).Str(id == 0 ? "opened" : "clicked");
           e.Open(DBUS_TYPE_VARIANT, "s").Str("");
           e.U32(7);
         }
       })});
  save("abouttoshow", kRegistered, {MenuCall("AboutToShow", [](Writer& w) { w.I32(0); })});
  save("abouttoshow-other-menu", kRegistered | 0x40,
       {MenuCall("AboutToShow", [](Writer& w) { w.I32(0); }),
        MenuCall("AboutToShow", [](Writer& w) { w.I32(0); }),
        MenuCall("GetLayout", [](Writer& w) { Layout(w, 0, -1, {}); }),
        MenuCall("Event", [](Writer& w) { Event(w, 11, "clicked"); })});
  save("abouttoshowgroup", kRegistered, {MenuCall("AboutToShowGroup", [](Writer& w) {
         Ids(w, {0, 11, 99});
       })});
  save("delete-while-building", kRegistered | 0x10,
       {MenuCall("GetLayout", [](Writer& w) { Layout(w, 0, -1, {}); }),
        MenuCall("AboutToShow", [](Writer& w) { w.I32(0); })});

  for (const char* path : {"/StatusNotifierItem", "/MenuBar"}) {
    const char* iface = path[1] == 'S' ? item : menu;
    const std::string object = path[1] == 'S' ? "item" : "menu";
    save("properties-" + object, kRegistered,
         {Call(path, props, "Get",
               [&](Writer& w) { w.Str(iface).Str(object == "item" ? "IconPixmap" : "Version"); }),
          Call(path, props, "Get", [](Writer& w) { w.Str("").Str("ToolTip"); }),
          Call(path, props, "Get", [](Writer& w) { w.Str("org.example.Other").Str("Status"); }),
          Call(path, props, "GetAll", [iface](Writer& w) { w.Str(iface); }),
          Call(path, props, "GetAll", [](Writer& w) { w.Str(""); }),
          Call(path, props, "Set", [iface](Writer& w) {
            w.Str(iface).Str("Status");
            w.Open(DBUS_TYPE_VARIANT, "s").Str("Passive");
          })});
    save("introspect-" + object, kRegistered,
         {Call(path, "org.freedesktop.DBus.Introspectable", "Introspect")});
  }
  save("presses", kRegistered,
       {ItemCall("Activate", [](Writer& w) { w.I32(100).I32(200); }),
        ItemCall("ContextMenu", [](Writer& w) { w.I32(0).I32(0); }),
        ItemCall("SecondaryActivate", [](Writer& w) { w.I32(-5).I32(INT_MAX); }),
        ItemCall("Scroll", [](Writer& w) { w.I32(120).Str("vertical"); }),
        ItemCall("ProvideXdgActivationToken", [](Writer& w) { w.Str("token"); })});
  save("presses-wrong-signature", kRegistered,
       {ItemCall("Activate"), ItemCall("ContextMenu", [](Writer& w) { w.Str("x").Str("y"); }),
        ItemCall("SecondaryActivate", [](Writer& w) { w.I32(1); }),
        ItemCall("Scroll", [](Writer& w) { w.I32(1).I32(2); })});
  save("presses-toggle-icon", kRegistered | 0x80,
       {ItemCall("Activate", [](Writer& w) { w.I32(1).I32(2); }),
        ItemCall("ContextMenu", [](Writer& w) { w.I32(3).I32(4); })});
  save("owner-changed-random-sender", kRegistered, {OwnerChanged(":1.99", kWatcherOwner, "")});
  save("owner-changed-bus", kRegistered,
       {OwnerChanged("org.freedesktop.DBus", kWatcherOwner, ""),
        OwnerChanged("org.freedesktop.DBus", "", ":1.8")});
  save("host-registered", 2 | 8,
       {Signal(kWatcherOwner, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
               "StatusNotifierHostRegistered")});
  save("disconnected", kRegistered,
       {Signal("org.freedesktop.DBus", "/org/freedesktop/DBus/Local", "org.freedesktop.DBus.Local",
               "Disconnected")});

  // Registration answered by the records themselves, as the bus and the watcher would.
  {
    Harness h(0);
    Seed s(0);
    const std::pair<const char*, std::function<void(Writer&)>> steps[] = {
        {"GetNameOwner", [](Writer& w) { w.Str(kWatcherOwner); }},
        {"Get", [](Writer& w) { w.Open(DBUS_TYPE_VARIANT, "b").Bool(true); }},
        {"RequestName", [](Writer& w) { w.U32(DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER); }},
        {"RegisterStatusNotifierItem", nullptr}};
    for (const auto& [method, fill] : steps) {
      Message r = h.Reply(method, fill);
      s.Raw(r.get());
      h.Deliver(r.get());
    }
    s.Save(dir, "register-by-replies");
  }

  // Built messages: GetLayout with its own arguments, a reply to the item's last
  // call, and arguments made up from the bytes.
  Seed(kRegistered)
      .Built(0 << 2 | 0, {0, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0xF1, 0xF4})
      .Built(4 << 2 | 0, {0, 4, 11, 0, 0, 0, 0xF0, 0, 0, 0, 0, 0, 0})
      .Save(dir, "built-calls");
  Seed(1).Built(0, {1, 12, 2, 1}).Save(dir, "built-reply");
  // The watcher goes and comes back: the item asks for a host again, hears of
  // one, registers again and is refused.
  Seed(kRegistered)
      .Raw(OwnerChanged("org.freedesktop.DBus", kWatcherOwner, "").get())
      .Raw(OwnerChanged("org.freedesktop.DBus", "", ":1.8").get())
      .Built(0, {1, 12, 2, 1})
      .Built(0, {2, 0})
      .Save(dir, "watcher-restarts");
  Seed(kBuilt).Built(2 << 2, {0, 0xFF, 0x3D, 0xE4, 0x29, 3, 1, 2, 3}).Save(dir, "built-made-up");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  a = fd::dbus::Load();
  if (!a) {
    std::fprintf(stderr, "fuzz_sni: libdbus-1 is not installed\n");
    std::exit(1);
  }
  verbose = std::getenv("FUZZ_SNI_VERBOSE") != nullptr;
  for (int i = 1; i + 1 < *argc; ++i)
    if (std::strcmp((*argv)[i], "--make-seeds") == 0) {
      MakeSeeds((*argv)[i + 1]);
      std::exit(0);
    }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Harness h(data[0]);
  for (size_t at = 1; at + 3 <= size;) {
    const uint8_t kind = data[at];
    const size_t n = std::min<size_t>(size_t(data[at + 1]) | size_t(data[at + 2]) << 8, size - at - 3);
    h.Record(kind, data + at + 3, n);
    at += 3 + n;
  }
  return 0;
}
