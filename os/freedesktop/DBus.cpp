/*
 * Loads libdbus-1 through dlopen into an Api table of function pointers, picks a session-bus
 * address from the environment, and wraps a private connection in Bus. Bus hands the connection's
 * watches, timeouts and dispatch requests to the posix event loop, so libdbus never blocks. Data
 * flows from a ready descriptor into dbus_watch_handle, then Dispatch drains the queue into the
 * signal filter, the registered object handlers and the pending-call notifications. Writer and
 * Reader wrap message iterators; a container Writer closes itself into its parent when destroyed.
 * A detached Bus skips libdbus I/O: Call and Send hand messages to a sink, and Deliver feeds
 * replies, signals and method calls back in.
 */
#include "os/freedesktop/DBus.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "os/freedesktop/SniModel.h"
#include "os/posix/EventLoop.h"

namespace os::freedesktop::dbus {

using posix::Post;
using posix::SetFdEvents;
using posix::UnwatchFd;
using posix::WatchFd;

namespace {

// Resolves every symbol listed in P1_DBUS_FUNCTIONS. ok is true only when the library opened and
// each lookup was non-null, so a libdbus missing any entry point yields a table that Load refuses
// to hand out.
Api LoadApi(bool& ok) {
  Api api;
  ok = false;
  void* lib = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return api;  // stays loaded for the process once it is
  bool all = true;
#define P1_DBUS_LOAD(name)                                           \
  api.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  all = all && api.name;
  // The X-macro expands to one dlsym per entry point, cast to the exact pointer type of that
  // function's declaration in dbus.h.
  P1_DBUS_FUNCTIONS(P1_DBUS_LOAD)
#undef P1_DBUS_LOAD
  ok = all;
  return api;
}

// D-Bus address escaping: every byte outside the optionally-escaped set as %XX.
std::string EscapeAddressValue(const std::string& s) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || std::strchr("-_/.\\*", c)) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Watches: one descriptor in the loop's poll each.
struct WatchData {
  // The loop's handle from WatchFd, cleared to 0 when libdbus removes the watch. The WatchData
  // itself is freed by the free function given to dbus_watch_set_data.
  int handle = 0;
};

// Translates a watch's interest into poll flags. A disabled watch asks for no events (0) but stays
// registered, so toggling only changes its event mask.
short PollEvents(const Api& a, DBusWatch* w) {
  if (!a.dbus_watch_get_enabled(w)) return 0;
  unsigned f = a.dbus_watch_get_flags(w);
  return short(((f & DBUS_WATCH_READABLE) ? POLLIN : 0) | ((f & DBUS_WATCH_WRITABLE) ? POLLOUT : 0));
}

// The timer of one libdbus timeout.
using TimeoutTimer = std::unique_ptr<os::Timer>;

// Arms a loop timer for an enabled timeout and returns null for a disabled one. The interval is
// clamped to at least 1 ms, so an interval of 0 or a negative one becomes 1.
TimeoutTimer StartTimeout(const Api& a, DBusTimeout* t, std::function<void()> handle) {
  if (!a.dbus_timeout_get_enabled(t)) return nullptr;
  return posix::CreateTimer(unsigned(std::max(1, a.dbus_timeout_get_interval(t))), std::move(handle));
}

}  // namespace

// An autolaunch entry would start a bus (and an X client) of its own: not for a
// desktop ornament. The address's other entries still serve.
std::string SessionAddress() {
  // Splits the address at ';' and keeps every non-empty entry that does not start with
  // "autolaunch:". For example, "autolaunch:;unix:path=/tmp/b" becomes "unix:path=/tmp/b". A set
  // address made only of autolaunch entries returns empty, with no fallback to XDG_RUNTIME_DIR.
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) {
    std::string kept, entry;
    const std::string all = a;
    // The bound from <= size lets a final entry with no trailing ';' be taken. Setting from past
    // the last ';' then ends the loop.
    for (size_t from = 0; from <= all.size();) {
      size_t end = all.find(';', from);
      if (end == std::string::npos) end = all.size();
      entry = all.substr(from, end - from);
      if (!entry.empty() && entry.rfind("autolaunch:", 0) != 0) kept += (kept.empty() ? "" : ";") + entry;
      from = end + 1;
    }
    return kept;
  }
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir) return {};
  std::string path = std::string(dir) + "/bus";
  struct stat st {};
  // The fallback socket is used only when it exists, is a socket, and is owned by the calling
  // user.
  if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid()) return {};
  return "unix:path=" + EscapeAddressValue(path);
}

bool SessionBusNamed() {
  return !SessionAddress().empty();
}

// Both statics are initialised once, on the first call. A failed load is remembered and not
// retried, so every later call returns null.
const Api* Load() {
  static bool ok = false;
  static const Api api = LoadApi(ok);
  return ok ? &api : nullptr;
}

// ---------------------------------------------------------------------------
// Writer and Reader

Writer::Writer(const Api& api, DBusMessage* m) : api_(api) {
  // A top-level writer has no parent_, so its destructor closes nothing.
  api_.dbus_message_iter_init_append(m, &iter_);
}

Writer::Writer(const Api& api, DBusMessageIter* parent, int type, const char* signature)
    : api_(api), parent_(parent) {
  // parent_ is recorded so the destructor can close this container into the parent. The parent
  // must outlive this writer and receive no appends until then.
  api_.dbus_message_iter_open_container(parent, type, signature, &iter_);
}

Writer::~Writer() {
  if (parent_) api_.dbus_message_iter_close_container(parent_, &iter_);
}

Writer& Writer::Str(std::string_view s) {
  // ValidUtf8 yields a new string, and v must stay alive through the append. append_basic receives
  // the address of the char pointer, not the string itself.
  std::string v = sni::ValidUtf8(s);
  const char* p = v.c_str();
  api_.dbus_message_iter_append_basic(&iter_, DBUS_TYPE_STRING, &p);
  return *this;
}

Writer& Writer::Path(const char* path) {
  api_.dbus_message_iter_append_basic(&iter_, DBUS_TYPE_OBJECT_PATH, &path);
  return *this;
}

Writer& Writer::I32(int32_t v) {
  dbus_int32_t x = v;
  api_.dbus_message_iter_append_basic(&iter_, DBUS_TYPE_INT32, &x);
  return *this;
}

Writer& Writer::U32(uint32_t v) {
  dbus_uint32_t x = v;
  api_.dbus_message_iter_append_basic(&iter_, DBUS_TYPE_UINT32, &x);
  return *this;
}

Writer& Writer::Bool(bool v) {
  dbus_bool_t x = v ? TRUE : FALSE;
  api_.dbus_message_iter_append_basic(&iter_, DBUS_TYPE_BOOLEAN, &x);
  return *this;
}

Writer& Writer::Bytes(const uint8_t* data, size_t n) {
  // The byte-array container closes when a leaves scope at the end of this method. With n of 0 it
  // is opened and closed empty, which gives an empty ay.
  Writer a(api_, &iter_, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING);
  const uint8_t* p = data;
  if (n) api_.dbus_message_iter_append_fixed_array(a.Iter(), DBUS_TYPE_BYTE, &p, int(n));
  return *this;
}

// Returns the child by value; since copying is deleted, the compiler must elide the copy. The
// caller must let the child be destroyed before appending anything more to this writer.
Writer Writer::Open(int type, const char* signature) {
  return Writer(api_, &iter_, type, signature);
}

Reader::Reader(const Api& api, DBusMessage* m) : api_(api) {
  // A null message, or one with no arguments, leaves the reader invalid, so Type reports
  // DBUS_TYPE_INVALID at once.
  valid_ = m && api_.dbus_message_iter_init(m, &iter_);
}

Reader::Reader(const Api& api, DBusMessageIter* parent) : api_(api) {
  // Assumes the parent iterator is at a container. Recurse checks the type before building a
  // reader this way.
  api_.dbus_message_iter_recurse(parent, &iter_);
  valid_ = true;
}

int Reader::Type() const {
  // The library call takes a non-const pointer; the cast lets Type stay const.
  return valid_ ? api_.dbus_message_iter_get_arg_type(const_cast<DBusMessageIter*>(&iter_))
                : DBUS_TYPE_INVALID;
}

bool Reader::Str(std::string& out) {
  int t = Type();
  // Object paths and signatures are read as strings too. Any other type returns false and leaves
  // out untouched.
  if (t != DBUS_TYPE_STRING && t != DBUS_TYPE_OBJECT_PATH && t != DBUS_TYPE_SIGNATURE) return false;
  const char* s = nullptr;
  api_.dbus_message_iter_get_basic(&iter_, &s);
  out = s ? s : "";
  return true;
}

// A basic value of the bus's type Wire, when the current argument is one.
template <class Wire, class T>
bool Reader::Basic(int type, T& out) {
  if (Type() != type) return false;
  // Wire is libdbus's storage type. For example, dbus_bool_t is read as an integer and converted
  // by T(v), so any non-zero value reads as true.
  Wire v{};
  api_.dbus_message_iter_get_basic(&iter_, &v);
  out = T(v);
  return true;
}

bool Reader::I32(int32_t& out) {
  return Basic<dbus_int32_t>(DBUS_TYPE_INT32, out);
}

bool Reader::U32(uint32_t& out) {
  return Basic<dbus_uint32_t>(DBUS_TYPE_UINT32, out);
}

bool Reader::Bool(bool& out) {
  return Basic<dbus_bool_t>(DBUS_TYPE_BOOLEAN, out);
}

Reader Reader::Recurse() {
  int t = Type();
  // Any other type gives a reader built from a null message, which is invalid and reads as empty.
  if (t == DBUS_TYPE_ARRAY || t == DBUS_TYPE_STRUCT || t == DBUS_TYPE_VARIANT || t == DBUS_TYPE_DICT_ENTRY)
    return Reader(api_, &iter_);
  return Reader(api_, static_cast<DBusMessage*>(nullptr));
}

void Reader::Next() {
  // Once the iterator runs off the end, valid_ stays false, so further calls to Next do nothing.
  if (valid_) valid_ = api_.dbus_message_iter_next(&iter_);
}

void MessageDeleter::operator()(DBusMessage* m) const {
  // Releases through the table Load returns, not through any Bus's api_.
  if (m) Load()->dbus_message_unref(m);
}

// ---------------------------------------------------------------------------
// The connection

Bus* Bus::Get() {
  // The lambda runs once. A failure at any step leaves bus null for the rest of the process, with
  // no retry.
  static Bus* bus = []() -> Bus* {
    std::string address = SessionAddress();
    if (address.empty()) return nullptr;
    const Api* api = Load();
    if (!api) return nullptr;
    DBusError err;
    api->dbus_error_init(&err);
    DBusConnection* conn = api->dbus_connection_open_private(address.c_str(), &err);
    // The error text is discarded; only whether conn is null matters.
    api->dbus_error_free(&err);
    if (!conn) return nullptr;
    return new Bus(*api, conn);  // lives as long as the process
  }();
  // After a disconnect, OnDisconnected clears conn_, so Get returns null from then on even though
  // the object remains.
  return bus && bus->Connected() ? bus : nullptr;
}

std::unique_ptr<Bus> Bus::Detached(const Api& api, SinkFn sink) {
  // With no connection, the constructor returns before installing any libdbus callbacks and before
  // sending Hello.
  return std::unique_ptr<Bus>(new Bus(api, nullptr, std::move(sink)));
}

Bus::~Bus() {
  if (conn_) OnDisconnected();
}

Bus::Bus(const Api& api, DBusConnection* conn, SinkFn sink) : api_(api), conn_(conn), sink_(std::move(sink)) {
  if (!conn_) return;
  api_.dbus_connection_set_exit_on_disconnect(conn_, FALSE);
  // The filter sees each dispatched message and always returns NOT_YET_HANDLED. It forwards
  // signals to the listeners without consuming anything, so object handlers still run.
  api_.dbus_connection_add_filter(conn_, &Bus::Filter, this, nullptr);

  api_.dbus_connection_set_watch_functions(
      conn_,
      [](DBusWatch* w, void* self) -> dbus_bool_t {
        Bus* bus = static_cast<Bus*>(self);
        const Api& a = bus->api_;
        auto* data = new WatchData;
        // Each poll report is turned back into libdbus watch flags for dbus_watch_handle to read
        // or write. Dispatch then processes whatever complete messages have arrived.
        data->handle = WatchFd(a.dbus_watch_get_unix_fd(w), PollEvents(a, w), [bus, w](short revents) {
          unsigned flags = ((revents & POLLIN) ? DBUS_WATCH_READABLE : 0) |
                           ((revents & POLLOUT) ? DBUS_WATCH_WRITABLE : 0) |
                           ((revents & POLLERR) ? DBUS_WATCH_ERROR : 0) |
                           ((revents & POLLHUP) ? DBUS_WATCH_HANGUP : 0);
          bus->api_.dbus_watch_handle(w, flags);
          bus->Dispatch();
        });
        // The free function ties WatchData's lifetime to the watch's: it runs when libdbus
        // discards the watch or replaces its data.
        a.dbus_watch_set_data(w, data, [](void* p) { delete static_cast<WatchData*>(p); });
        return TRUE;
      },
      [](DBusWatch* w, void* self) {
        const Api& a = static_cast<Bus*>(self)->api_;
        if (auto* data = static_cast<WatchData*>(a.dbus_watch_get_data(w))) {
          // The descriptor leaves the loop, but the data stays attached until libdbus frees it.
          // The handle is zeroed to mark it gone.
          UnwatchFd(data->handle);
          data->handle = 0;
        }
      },
      [](DBusWatch* w, void* self) {
        const Api& a = static_cast<Bus*>(self)->api_;
        // Toggling re-reads the enabled state and the flags, so disabling sets the mask to 0 while
        // keeping the registration.
        if (auto* data = static_cast<WatchData*>(a.dbus_watch_get_data(w)))
          SetFdEvents(data->handle, PollEvents(a, w));
      },
      this, nullptr);

  // Timeouts (of calls waiting for a reply) run on the loop's timers. A removed or
  // toggled timeout's timer goes at once, even from its own tick (the loop allows
  // that): libdbus may free the timeout right after, and the timer must not fire
  // into it again.
  api_.dbus_connection_set_timeout_functions(
      conn_,
      [](DBusTimeout* t, void* self) -> dbus_bool_t {
        Bus* bus = static_cast<Bus*>(self);
        const Api& a = bus->api_;
        // Every timeout gets a TimeoutTimer holder, even a disabled one whose holder is null, so
        // the toggle function always finds data to refill.
        a.dbus_timeout_set_data(t, new TimeoutTimer(StartTimeout(a, t, [bus, t] { bus->HandleTimeout(t); })),
                                [](void* p) { delete static_cast<TimeoutTimer*>(p); });
        return TRUE;
      },
      [](DBusTimeout* t, void* self) {
        const Api& a = static_cast<Bus*>(self)->api_;
        if (auto* timer = static_cast<TimeoutTimer*>(a.dbus_timeout_get_data(t))) timer->reset();
      },
      [](DBusTimeout* t, void* self) {
        Bus* bus = static_cast<Bus*>(self);
        const Api& a = bus->api_;
        auto* timer = static_cast<TimeoutTimer*>(a.dbus_timeout_get_data(t));
        if (!timer) return;
        *timer = StartTimeout(a, t, [bus, t] { bus->HandleTimeout(t); });
      },
      this, nullptr);

  // Messages read while sending (inside libdbus) are dispatched on the next turn.
  api_.dbus_connection_set_dispatch_status_function(
      conn_,
      [](DBusConnection*, DBusDispatchStatus status, void* self) {
        Bus* bus = static_cast<Bus*>(self);
        // dispatchPosted_ keeps at most one dispatch task queued, however often the status changes
        // before it runs.
        if (status != DBUS_DISPATCH_DATA_REMAINS || bus->dispatchPosted_) return;
        bus->dispatchPosted_ = true;
        Post([bus] {
          bus->dispatchPosted_ = false;
          bus->Dispatch();
        });
      },
      this, nullptr);

  // Hello's reply string becomes the unique name. If the call fails, the reply is null, Reader is
  // invalid, Str returns false, and unique_ stays empty.
  Message hello = MethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  Call(std::move(hello), 5000, [this](DBusMessage* reply) {
    Reader r(api_, reply);
    r.Str(unique_);
  });
}

void Bus::HandleTimeout(DBusTimeout* t) {
  // Lets libdbus act on the expiry, then dispatches so that any resulting reply notification runs
  // on this turn.
  api_.dbus_timeout_handle(t);
  Dispatch();
}

void Bus::Dispatch() {
  if (!conn_ || dispatching_) return;  // never nested: the running dispatch goes on
  dispatching_ = true;
  // Each dbus_connection_dispatch call handles one message. The loop runs until the queue is empty
  // or a handler's actions have cleared conn_.
  while (conn_ && api_.dbus_connection_dispatch(conn_) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  dispatching_ = false;
  // The check comes after draining, so already queued messages reach their handlers before the
  // connection is closed.
  if (conn_ && !api_.dbus_connection_get_is_connected(conn_)) OnDisconnected();
}

void Bus::OnDisconnected() {
  DBusConnection* c = conn_;
  // conn_ is cleared first, so anything running during the close sees the bus as gone; Dispatch,
  // Send and Call all test it.
  conn_ = nullptr;
  // Dropping the entries frees each ObjectFn that a registration's user data points to.
  objects_.clear();
  api_.dbus_connection_close(c);  // removes the watches and timeouts from the loop
  api_.dbus_connection_unref(c);
}

Message Bus::MethodCall(const char* dest, const char* path, const char* iface, const char* method) {
  return Message(api_.dbus_message_new_method_call(dest, path, iface, method));
}

void Bus::Call(Message m, int timeoutMs, ReplyFn reply) {
  if (!conn_ && sink_ && m) {
    // Detached path: serials are numbered locally from 1, so Deliver can match a reply by its
    // reply serial.
    api_.dbus_message_set_serial(m.get(), ++lastSerial_);
    if (reply) pending_.emplace_back(lastSerial_, std::move(reply));
    sink_(m.get());
    return;
  }
  DBusPendingCall* pending = nullptr;
  // Any failure (no connection, a null message, a refused send or no pending call) reports null to
  // the callback on a later loop turn, never from inside Call.
  if (!conn_ || !m || !api_.dbus_connection_send_with_reply(conn_, m.get(), &pending, timeoutMs) ||
      !pending) {
    if (reply) Post([reply] { reply(nullptr); });
    return;
  }
  struct Ctx {
    Bus* bus;
    ReplyFn fn;
  };
  api_.dbus_pending_call_set_notify(
      pending,
      [](DBusPendingCall* p, void* data) {
        auto* ctx = static_cast<Ctx*>(data);
        const Api& a = ctx->bus->api_;
        DBusMessage* r = a.dbus_pending_call_steal_reply(p);
        // Error replies and timeouts both reach the callback as null. r was stolen, so it is
        // unreffed after the callback returns, and the callback must not keep it.
        const bool ok = r && a.dbus_message_get_type(r) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        if (ctx->fn) ctx->fn(ok ? r : nullptr);
        if (r) a.dbus_message_unref(r);
        // Releases the reference that send_with_reply returned. Ctx is deleted by its free
        // function when the pending call goes.
        a.dbus_pending_call_unref(p);
      },
      new Ctx{this, std::move(reply)}, [](void* data) { delete static_cast<Ctx*>(data); });
}

void Bus::Send(Message m) {
  // The two branches test conn_ oppositely, so at most one runs. With neither a connection nor a
  // sink, the message is dropped.
  if (conn_ && m) api_.dbus_connection_send(conn_, m.get(), nullptr);
  if (!conn_ && sink_ && m) sink_(m.get());
}

void Bus::Deliver(DBusMessage* m) {
  if (!m) return;
  const int type = api_.dbus_message_get_type(m);
  if (type == DBUS_MESSAGE_TYPE_SIGNAL) {
    // Signals go through the same Filter as on a real connection, reaching every listener.
    Filter(nullptr, m, this);
    return;
  }
  if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
    // Replies are matched by serial to a call made through Call. An unknown serial is ignored, and
    // so is a repeated one, since the entry is erased before its callback runs.
    const uint32_t serial = api_.dbus_message_get_reply_serial(m);
    auto it =
        std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == serial; });
    if (it == pending_.end()) return;
    ReplyFn fn = std::move(it->second);
    pending_.erase(it);
    fn(type == DBUS_MESSAGE_TYPE_METHOD_RETURN ? m : nullptr);
    return;
  }
  const char* path = api_.dbus_message_get_path(m);
  // Anything else goes to the first object registered at exactly its path. With no match, the
  // message is dropped unanswered.
  for (auto& [p, fn] : objects_)
    if (path && p == path) {
      (*fn)(m);
      return;
    }
}

void Bus::Flush() {
  if (conn_) api_.dbus_connection_flush(conn_);
}

DBusHandlerResult Bus::ObjectMessage(DBusConnection*, DBusMessage* m, void* fn) {
  // fn is the ObjectFn owned by objects_, passed as user data in Register.
  return (*static_cast<ObjectFn*>(fn))(m) ? DBUS_HANDLER_RESULT_HANDLED : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

bool Bus::Register(const char* path, ObjectFn handler) {
  if (!Connected()) return false;
  auto fn = std::make_unique<ObjectFn>(std::move(handler));
  // One vtable serves every registration. Only the message function is set, and each object's
  // handler comes through its user data.
  static const DBusObjectPathVTable vtable = {nullptr, &Bus::ObjectMessage, nullptr, nullptr, nullptr,
                                              nullptr};
  // On a detached bus, conn_ is null and the handler is only stored, for Deliver to find. If
  // libdbus refuses the path, false is returned and fn is freed.
  if (conn_ && !api_.dbus_connection_register_object_path(conn_, path, &vtable, fn.get())) return false;
  objects_.emplace_back(path, std::move(fn));
  return true;
}

void Bus::Unregister(const char* path) {
  if (conn_) api_.dbus_connection_unregister_object_path(conn_, path);
  // Removes every stored entry at the path, after libdbus has been told to stop calling its
  // handler.
  std::erase_if(objects_, [path](const auto& o) { return o.first == path; });
}

int Bus::AddListener(std::function<void(DBusMessage*)> fn) {
  // Ids count up from 1 and are not reused.
  listeners_.emplace_back(++lastListener_,
                          std::make_shared<std::function<void(DBusMessage*)>>(std::move(fn)));
  return lastListener_;
}

void Bus::RemoveListener(int id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

DBusHandlerResult Bus::Filter(DBusConnection*, DBusMessage* m, void* self) {
  Bus* bus = static_cast<Bus*>(self);
  if (bus->api_.dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_SIGNAL) {
    auto snapshot = bus->listeners_;  // a listener may add or remove listeners
    // Listeners are held by shared_ptr, so the snapshot keeps each function alive even if it is
    // removed while the loop runs.
    for (auto& l : snapshot) (*l.second)(m);
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

}  // namespace os::freedesktop::dbus
