// The session bus for the Linux back ends: libdbus-1, loaded with dlopen on first
// use (a program that never meets a bus never loads it), its connection served
// by the Linux event loop.
// Supports: the bus named by DBUS_SESSION_BUS_ADDRESS or $XDG_RUNTIME_DIR/bus,
// asynchronous calls with a reply callback, signals, objects, one filter for
// signals; a bus without a connection for tests, whose messages the test delivers
// and whose output it reads. Does not: autolaunch a bus (an "autolaunch:" entry of
// the address is left out), threads, blocking calls.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace os::freedesktop::dbus {

// The library's entry points, as the header declares them.
#define P1_DBUS_FUNCTIONS(X)                      \
  X(dbus_error_init)                              \
  X(dbus_error_free)                              \
  X(dbus_connection_open_private)                 \
  X(dbus_connection_close)                        \
  X(dbus_connection_unref)                        \
  X(dbus_connection_set_exit_on_disconnect)       \
  X(dbus_connection_set_watch_functions)          \
  X(dbus_connection_set_timeout_functions)        \
  X(dbus_connection_set_dispatch_status_function) \
  X(dbus_connection_get_dispatch_status)          \
  X(dbus_connection_dispatch)                     \
  X(dbus_connection_send)                         \
  X(dbus_connection_send_with_reply)              \
  X(dbus_connection_flush)                        \
  X(dbus_connection_register_object_path)         \
  X(dbus_connection_unregister_object_path)       \
  X(dbus_connection_add_filter)                   \
  X(dbus_connection_get_is_connected)             \
  X(dbus_watch_get_unix_fd)                       \
  X(dbus_watch_get_flags)                         \
  X(dbus_watch_get_enabled)                       \
  X(dbus_watch_handle)                            \
  X(dbus_watch_get_data)                          \
  X(dbus_watch_set_data)                          \
  X(dbus_timeout_get_interval)                    \
  X(dbus_timeout_get_enabled)                     \
  X(dbus_timeout_handle)                          \
  X(dbus_timeout_get_data)                        \
  X(dbus_timeout_set_data)                        \
  X(dbus_pending_call_set_notify)                 \
  X(dbus_pending_call_steal_reply)                \
  X(dbus_pending_call_unref)                      \
  X(dbus_message_new_method_call)                 \
  X(dbus_message_new_method_return)               \
  X(dbus_message_new_error)                       \
  X(dbus_message_new_signal)                      \
  X(dbus_message_ref)                             \
  X(dbus_message_unref)                           \
  X(dbus_message_get_sender)                      \
  X(dbus_message_get_path)                        \
  X(dbus_message_get_member)                      \
  X(dbus_message_get_error_name)                  \
  X(dbus_message_set_sender)                      \
  X(dbus_message_set_path)                        \
  X(dbus_message_set_interface)                   \
  X(dbus_message_set_member)                      \
  X(dbus_message_set_no_reply)                    \
  X(dbus_message_get_serial)                      \
  X(dbus_message_set_serial)                      \
  X(dbus_message_get_reply_serial)                \
  X(dbus_message_get_type)                        \
  X(dbus_message_is_method_call)                  \
  X(dbus_message_is_signal)                       \
  X(dbus_message_get_signature)                   \
  X(dbus_message_get_no_reply)                    \
  X(dbus_message_iter_init)                       \
  X(dbus_message_iter_init_append)                \
  X(dbus_message_iter_next)                       \
  X(dbus_message_iter_get_arg_type)               \
  X(dbus_message_iter_get_basic)                  \
  X(dbus_message_iter_recurse)                    \
  X(dbus_message_iter_append_basic)               \
  X(dbus_message_iter_append_fixed_array)         \
  X(dbus_message_iter_open_container)             \
  X(dbus_message_iter_close_container)            \
  X(dbus_message_marshal)                         \
  X(dbus_message_demarshal)                       \
  X(dbus_free)

struct Api {
#define P1_DBUS_MEMBER(name) decltype(&::name) name = nullptr;
  P1_DBUS_FUNCTIONS(P1_DBUS_MEMBER)
#undef P1_DBUS_MEMBER
};

// The library, loaded once; null when it isn't installed.
const Api* Load();

// Whether the environment names a session bus we would use (no library loaded).
bool SessionBusNamed();
// The session bus's address: DBUS_SESSION_BUS_ADDRESS less its autolaunch entries,
// else $XDG_RUNTIME_DIR/bus when that is the user's socket; empty for none.
std::string SessionAddress();

// Appends arguments to a message. Strings are made valid UTF-8 first: libdbus
// ends the program on a string that isn't.
class Writer {
 public:
  Writer(const Api& api, DBusMessage* m);
  Writer(const Api& api, DBusMessageIter* parent, int type, const char* signature);  // a container
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Writer& Str(std::string_view s);
  Writer& Path(const char* path);
  Writer& I32(int32_t v);
  Writer& U32(uint32_t v);
  Writer& Bool(bool v);
  Writer& Bytes(const uint8_t* data, size_t n);  // ay
  // A container of the given type ('a', 'v', 'r', 'e'); `signature` is its
  // content's for 'a' and 'v', null for structs and dict entries.
  Writer Open(int type, const char* signature);
  DBusMessageIter* Iter() { return &iter_; }

 private:
  const Api& api_;
  DBusMessageIter iter_{};
  DBusMessageIter* parent_ = nullptr;
};

// Reads the arguments of a message one by one; a wrong type reads as absent.
class Reader {
 public:
  Reader(const Api& api, DBusMessage* m);
  Reader(const Api& api, DBusMessageIter* parent);  // the container the parent is at
  int Type() const;                                 // DBUS_TYPE_INVALID at the end
  bool Str(std::string& out);                       // s, o or g
  bool I32(int32_t& out);
  bool U32(uint32_t& out);
  bool Bool(bool& out);
  Reader Recurse();
  void Next();

 private:
  template <class Wire, class T>
  bool Basic(int type, T& out);

  const Api& api_;
  DBusMessageIter iter_{};
  bool valid_ = false;
};

// Owns a message reference.
struct MessageDeleter {
  void operator()(DBusMessage* m) const;
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

class Bus {
 public:
  // The session bus, connected on first use; null when there is no library or no
  // bus to connect to. The connection says Hello asynchronously: calls made before
  // the reply are queued in order behind it.
  static Bus* Get();
  // A bus with no connection: what would be sent goes to `sink`, and Deliver
  // brings messages in, replies to the calls sent included.
  using SinkFn = std::function<void(DBusMessage*)>;
  static std::unique_ptr<Bus> Detached(const Api& api, SinkFn sink);
  ~Bus();
  // A message as if it came from the bus: a method call goes to its object, a
  // signal to the listeners.
  void Deliver(DBusMessage* m);
  const Api& A() const { return api_; }
  bool Connected() const { return conn_ != nullptr || sink_ != nullptr; }
  const std::string& UniqueName() const { return unique_; }

  // A method call; `reply` gets the reply, or null for an error or a timeout.
  using ReplyFn = std::function<void(DBusMessage* reply)>;
  void Call(Message m, int timeoutMs, ReplyFn reply);
  void Send(Message m);
  Message MethodCall(const char* dest, const char* path, const char* iface, const char* method);

  // Objects: `handler` gets every method call to `path` and returns whether it
  // answered it.
  using ObjectFn = std::function<bool(DBusMessage* call)>;
  bool Register(const char* path, ObjectFn handler);
  void Unregister(const char* path);

  // Signals and the bus's own events: every incoming signal goes to each listener.
  // The connection's loss reaches them as the org.freedesktop.DBus.Local
  // "Disconnected" signal. Returns an id for RemoveListener.
  int AddListener(std::function<void(DBusMessage* signal)> fn);
  void RemoveListener(int id);

  void Flush();

 private:
  Bus(const Api& api, DBusConnection* conn, SinkFn sink = nullptr);
  void Dispatch();
  void HandleTimeout(DBusTimeout* t);
  void OnDisconnected();
  static DBusHandlerResult Filter(DBusConnection*, DBusMessage* m, void* self);
  static DBusHandlerResult ObjectMessage(DBusConnection*, DBusMessage* m, void* fn);

  const Api& api_;
  DBusConnection* conn_;
  std::string unique_;
  bool dispatchPosted_ = false;
  bool dispatching_ = false;
  std::vector<std::pair<int, std::shared_ptr<std::function<void(DBusMessage*)>>>> listeners_;
  int lastListener_ = 0;
  std::vector<std::pair<std::string, std::unique_ptr<ObjectFn>>> objects_;
  SinkFn sink_;
  std::vector<std::pair<uint32_t, ReplyFn>> pending_;  // a detached bus's calls waiting for replies
  uint32_t lastSerial_ = 0;
};

}  // namespace os::freedesktop::dbus
