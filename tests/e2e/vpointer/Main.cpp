// vpointer: moves and presses a pointer on a wlroots compositor through the virtual
// pointer protocol, for the Wayland end-to-end tests.
//
//   vpointer WIDTHxHEIGHT STEP...
//     move X Y          the pointer to X Y of the WIDTHxHEIGHT output
//     down|up BUTTON    left, right or middle
//     sleep MS
// Each step reaches the compositor before the next is sent.
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

zwlr_virtual_pointer_manager_v1* manager = nullptr;
wl_seat* seat = nullptr;

void Global(void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
  if (std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  else if (std::strcmp(iface, wl_seat_interface.name) == 0 && !seat)
    seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}

uint32_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "vpointer: %s\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned w = 0, h = 0;
  if (argc < 2 || std::sscanf(argv[1], "%ux%u", &w, &h) != 2 || !w || !h)
    return Fail("usage: vpointer WIDTHxHEIGHT (move X Y | down BUTTON | up BUTTON | sleep MS)...");
  wl_display* d = wl_display_connect(nullptr);
  if (!d) return Fail("cannot connect to the Wayland display");
  static const wl_registry_listener listener{&Global, &GlobalRemove};
  wl_registry_add_listener(wl_display_get_registry(d), &listener, nullptr);
  wl_display_roundtrip(d);
  if (!manager) return Fail("the compositor offers no zwlr_virtual_pointer_manager_v1");
  zwlr_virtual_pointer_v1* p = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(d);  // the device exists before the first step
  for (int i = 2; i < argc; ++i) {
    const std::string step = argv[i];
    auto arg = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (step == "move") {
      const int x = std::atoi(arg().c_str()), y = std::atoi(arg().c_str());
      zwlr_virtual_pointer_v1_motion_absolute(p, NowMs(), uint32_t(x), uint32_t(y), w, h);
    } else if (step == "down" || step == "up") {
      const std::string b = arg();
      const uint32_t code = b == "left" ? 0x110 : b == "right" ? 0x111 : b == "middle" ? 0x112 : 0;
      if (!code) return Fail("no button named \"" + b + "\"");
      zwlr_virtual_pointer_v1_button(
          p, NowMs(), code,
          step == "down" ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    } else if (step == "sleep") {
      usleep(useconds_t(std::atoi(arg().c_str())) * 1000);
      continue;
    } else {
      return Fail("unknown step \"" + step + "\"");
    }
    zwlr_virtual_pointer_v1_frame(p);
    if (wl_display_roundtrip(d) < 0) return Fail("the compositor closed the connection");
  }
  zwlr_virtual_pointer_v1_destroy(p);
  wl_display_roundtrip(d);
  wl_display_disconnect(d);
  return 0;
}
