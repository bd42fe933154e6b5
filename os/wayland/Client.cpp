// Our own definitions of the libwayland-client functions the back end uses, each
// forwarding to the library loaded with dlopen. The program links no Wayland
// library: its X11 starts must not load one.
//
// The scanner's inline request functions call the variadic wl_proxy_marshal_flags;
// ours reads the arguments by the request's signature, as libwayland itself does,
// and passes them on to wl_proxy_marshal_array_flags (libwayland 1.20 and later).
#include "os/wayland/Client.h"

#include <dlfcn.h>

#include <cstdarg>

namespace os::wayland {
namespace {

// Lists every forwarded function once. The same list builds Api's members and drives the dlsym
// loop in LoadClient, so a function added here also needs its extern "C" forwarder below.
#define P1_WL_FUNCTIONS(X)         \
  X(wl_display_connect)            \
  X(wl_display_disconnect)         \
  X(wl_display_get_fd)             \
  X(wl_display_dispatch_pending)   \
  X(wl_display_prepare_read)       \
  X(wl_display_read_events)        \
  X(wl_display_cancel_read)        \
  X(wl_display_flush)              \
  X(wl_display_roundtrip)          \
  X(wl_display_get_error)          \
  X(wl_display_get_protocol_error) \
  X(wl_proxy_marshal_array_flags)  \
  X(wl_proxy_add_listener)         \
  X(wl_proxy_destroy)              \
  X(wl_proxy_get_user_data)        \
  X(wl_proxy_set_user_data)        \
  X(wl_proxy_get_version)          \
  X(wl_log_set_handler_client)

struct Api {
// Each member gets the exact pointer type of the function declared in wayland-client.h, and stays
// null until LoadClient succeeds.
#define P1_WL_MEMBER(name) decltype(&::name) name = nullptr;
  P1_WL_FUNCTIONS(P1_WL_MEMBER)
#undef P1_WL_MEMBER
};

// The forwarders call through this table without checking it, so they can run only after
// LoadClient has returned true.
Api api;

constexpr int kMaxArgs = 20;  // libwayland's WL_CLOSURE_MAX_ARGS

}  // namespace

bool LoadClient(std::string& why) {
  static bool loaded = false;
  // The flag is set only after a full success. A failed load leaves api untouched, so a later call
  // tries the whole load again.
  if (loaded) return true;
  void* lib = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    why = "cannot load libwayland-client.so.0 (is libwayland-client0 installed?)";
    return false;
  }
  // The symbols are gathered in a local copy first, so api is either all filled or not changed at
  // all.
  Api a;
  const char* missing = nullptr;
#define P1_WL_LOAD(name)                                           \
  a.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  if (!a.name && !missing) missing = #name;
  P1_WL_FUNCTIONS(P1_WL_LOAD)
#undef P1_WL_LOAD
  if (missing) {
    why = std::string("libwayland-client.so.0 has no ") + missing + " (version 1.20 or later is needed)";
    return false;
  }
  api = a;
  loaded = true;
  return true;
}

const Xkb* LoadXkb() {
  // The static's initializer runs once. Its result, null included, is returned by every later call
  // without another dlopen.
  static const Xkb* xkb = []() -> const Xkb* {
    void* lib = dlopen("libxkbcommon.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    // Static, so the pointer returned outlives the lambda.
    static Xkb x;
    bool all = true;
#define P1_XKB_LOAD(name)                                          \
  x.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  all = all && x.name;
    P1_XKB_FUNCTIONS(P1_XKB_LOAD)
#undef P1_XKB_LOAD
    return all ? &x : nullptr;
  }();
  return xkb;
}

}  // namespace os::wayland

using os::wayland::api;
using os::wayland::kMaxArgs;

extern "C" {

// Each forwarder carries the library's own name and C linkage, so calls from the scanner's inline
// code and from the back end resolve here.
wl_display* wl_display_connect(const char* name) {
  return api.wl_display_connect(name);
}
void wl_display_disconnect(wl_display* d) {
  api.wl_display_disconnect(d);
}
int wl_display_get_fd(wl_display* d) {
  return api.wl_display_get_fd(d);
}
int wl_display_dispatch_pending(wl_display* d) {
  return api.wl_display_dispatch_pending(d);
}
int wl_display_prepare_read(wl_display* d) {
  return api.wl_display_prepare_read(d);
}
int wl_display_read_events(wl_display* d) {
  return api.wl_display_read_events(d);
}
void wl_display_cancel_read(wl_display* d) {
  api.wl_display_cancel_read(d);
}
int wl_display_flush(wl_display* d) {
  return api.wl_display_flush(d);
}
int wl_display_roundtrip(wl_display* d) {
  return api.wl_display_roundtrip(d);
}
int wl_display_get_error(wl_display* d) {
  return api.wl_display_get_error(d);
}
uint32_t wl_display_get_protocol_error(wl_display* d, const wl_interface** interface, uint32_t* id) {
  return api.wl_display_get_protocol_error(d, interface, id);
}
wl_proxy* wl_proxy_marshal_array_flags(wl_proxy* p, uint32_t opcode, const wl_interface* interface,
                                       uint32_t version, uint32_t flags, wl_argument* args) {
  return api.wl_proxy_marshal_array_flags(p, opcode, interface, version, flags, args);
}
int wl_proxy_add_listener(wl_proxy* p, void (**implementation)(void), void* data) {
  return api.wl_proxy_add_listener(p, implementation, data);
}
void wl_proxy_destroy(wl_proxy* p) {
  api.wl_proxy_destroy(p);
}
void* wl_proxy_get_user_data(wl_proxy* p) {
  return api.wl_proxy_get_user_data(p);
}
void wl_proxy_set_user_data(wl_proxy* p, void* data) {
  api.wl_proxy_set_user_data(p, data);
}
uint32_t wl_proxy_get_version(wl_proxy* p) {
  return api.wl_proxy_get_version(p);
}
void wl_log_set_handler_client(wl_log_func_t handler) {
  api.wl_log_set_handler_client(handler);
}

wl_proxy* wl_proxy_marshal_flags(wl_proxy* p, uint32_t opcode, const wl_interface* interface,
                                 uint32_t version, uint32_t flags, ...) {
  // libwayland's wl_proxy begins with its wl_object, which begins with the
  // interface: the layout every release since 1.0 has kept, and the only way to a
  // request's signature that 1.21 offers.
  const wl_interface* own = *reinterpret_cast<const wl_interface* const*>(p);
  // Zeroed so that slots after the last argument read by the signature hold no garbage.
  wl_argument args[kMaxArgs] = {};
  va_list ap;
  va_start(ap, flags);
  int n = 0;
  // Example: a signature "uo" fills args[0].u and then args[1].o, leaving n at 2. The kMaxArgs
  // bound keeps a long signature from writing past the array.
  for (const char* s = own->methods[opcode].signature; *s && n < kMaxArgs; ++s) {
    switch (*s) {
      case 'i':
        args[n++].i = va_arg(ap, int32_t);
        break;
      case 'u':
        args[n++].u = va_arg(ap, uint32_t);
        break;
      case 'f':
        // wl_fixed_t is a 24.8 fixed-point int32, so it is read as one.
        args[n++].f = va_arg(ap, wl_fixed_t);
        break;
      case 's':
        args[n++].s = va_arg(ap, const char*);
        break;
      case 'o':
      // A new object ('n') is read as a pointer slot, the same as an existing object ('o').
      case 'n':
        args[n++].o = va_arg(ap, wl_object*);
        break;
      case 'a':
        args[n++].a = va_arg(ap, wl_array*);
        break;
      case 'h':
        // A file descriptor travels through the varargs as an int.
        args[n++].h = va_arg(ap, int32_t);
        break;
      default:
        break;  // the version digits, '?' (nullable)
    }
  }
  va_end(ap);
  // The interface and version go through unchanged; a request that creates an object needs them.
  return api.wl_proxy_marshal_array_flags(p, opcode, interface, version, flags, args);
}

}  // extern "C"
