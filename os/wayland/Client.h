// libwayland-client and libxkbcommon, loaded with dlopen when the Wayland back end
// starts, so that a start on X11 maps neither. Client.cpp defines the few
// libwayland-client functions the back end and the scanner's inline code call,
// each forwarding to the loaded library; the interface objects are our own
// (generated from wayland.xml and the other protocols at build time).
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

namespace os::wayland {

// Loads libwayland-client.so.0 once; false, with a one-line reason in `why`, when
// it or one of the functions we forward to is missing.
bool LoadClient(std::string& why);

// The libxkbcommon functions the keyboard needs.
#define P1_XKB_FUNCTIONS(X)     \
  X(xkb_context_new)            \
  X(xkb_context_unref)          \
  X(xkb_keymap_new_from_buffer) \
  X(xkb_keymap_unref)           \
  X(xkb_state_new)              \
  X(xkb_state_unref)            \
  X(xkb_state_update_mask)      \
  X(xkb_state_key_get_one_sym)  \
  X(xkb_state_mod_name_is_active)

struct Xkb {
#define P1_XKB_MEMBER(name) decltype(&::name) name;
  P1_XKB_FUNCTIONS(P1_XKB_MEMBER)
#undef P1_XKB_MEMBER
};

// Null when libxkbcommon.so.0 is missing: the keyboard is not used then.
const Xkb* LoadXkb();

}  // namespace os::wayland
