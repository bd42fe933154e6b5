// vpointer: moves and presses a pointer, and types keys, on a wlroots compositor
// through the virtual pointer and virtual keyboard protocols, for the Wayland
// end-to-end tests.
//
//   vpointer WIDTHxHEIGHT STEP...
//     move X Y          the pointer to X Y of the WIDTHxHEIGHT output
//     down|up BUTTON    left, right or middle
//     key NAME          presses and releases Up, Down, Home, End, Return, space or Escape
//     keyboard          a keyboard device too, for a run that only holds the devices
//     sleep MS
// Each step reaches the compositor before the next is sent. The keyboard carries a
// keymap of its own with just those keys.
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

zwlr_virtual_pointer_manager_v1* manager = nullptr;
zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
wl_seat* seat = nullptr;

// evdev codes (linux/input-event-codes.h); the keymap's codes are these + 8.
struct Key {
  const char* Name;
  uint32_t Code;
};
constexpr Key kKeys[] = {{"Escape", 1}, {"Return", 28}, {"space", 57}, {"Home", 102},
                         {"Up", 103},   {"End", 107},   {"Down", 108}};
constexpr char kKeymap[] = R"(xkb_keymap {
xkb_keycodes "vpointer" { minimum = 8; maximum = 255;
  <ESC> = 9; <RTRN> = 36; <SPCE> = 65; <HOME> = 110; <UP> = 111; <END> = 115; <DOWN> = 116; };
xkb_types "vpointer" { type "ONE_LEVEL" { modifiers = none; level_name[Level1] = "Any"; }; };
xkb_compatibility "vpointer" { };
xkb_symbols "vpointer" {
  key <ESC> { [ Escape ] }; key <RTRN> { [ Return ] }; key <SPCE> { [ space ] };
  key <HOME> { [ Home ] }; key <UP> { [ Up ] }; key <END> { [ End ] }; key <DOWN> { [ Down ] }; };
};
)";

void Global(void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
  if (std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  else if (std::strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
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

// A keyboard with our keymap; null when the compositor offers none or the keymap
// can't be handed over.
zwp_virtual_keyboard_v1* NewKeyboard() {
  if (!keyboards) return nullptr;
  const int fd = memfd_create("vpointer-keymap", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  const size_t size = sizeof kKeymap;  // with its NUL, as wl_keyboard's keymaps
  if (write(fd, kKeymap, size) != ssize_t(size)) {
    close(fd);
    return nullptr;
  }
  zwp_virtual_keyboard_v1* k = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, seat);
  zwp_virtual_keyboard_v1_keymap(k, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
  close(fd);
  return k;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned w = 0, h = 0;
  if (argc < 2 || std::sscanf(argv[1], "%ux%u", &w, &h) != 2 || !w || !h)
    return Fail(
        "usage: vpointer WIDTHxHEIGHT (move X Y | down|up BUTTON | key NAME | keyboard | sleep MS)...");
  wl_display* d = wl_display_connect(nullptr);
  if (!d) return Fail("cannot connect to the Wayland display");
  static const wl_registry_listener listener{&Global, &GlobalRemove};
  wl_registry_add_listener(wl_display_get_registry(d), &listener, nullptr);
  wl_display_roundtrip(d);
  if (!manager) return Fail("the compositor offers no zwlr_virtual_pointer_manager_v1");
  zwlr_virtual_pointer_v1* p = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  zwp_virtual_keyboard_v1* k = nullptr;
  for (int i = 2; i < argc && !k; ++i) {
    const std::string step = argv[i];
    if (step != "key" && step != "keyboard") continue;
    k = NewKeyboard();
    if (!k) return Fail("the compositor offers no zwp_virtual_keyboard_manager_v1, or the keymap failed");
  }
  wl_display_roundtrip(d);  // the devices exist before the first step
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
    } else if (step == "key") {
      const std::string name = arg();
      uint32_t code = 0;
      for (const Key& key : kKeys)
        if (name == key.Name) code = key.Code;
      if (!code) return Fail("no key named \"" + name + "\"");
      zwp_virtual_keyboard_v1_key(k, NowMs(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
      zwp_virtual_keyboard_v1_key(k, NowMs(), code, WL_KEYBOARD_KEY_STATE_RELEASED);
      if (wl_display_roundtrip(d) < 0) return Fail("the compositor closed the connection");
      continue;
    } else if (step == "keyboard") {
      continue;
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
  if (k) zwp_virtual_keyboard_v1_destroy(k);
  wl_display_roundtrip(d);
  wl_display_disconnect(d);
  return 0;
}
