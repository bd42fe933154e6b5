// The Linux program's platform: X11 or Wayland, chosen once at start-up. Only the
// chosen back end's libraries are loaded (libwayland-client is opened only to ask a
// compositor what it offers).
//
// Without a name: Wayland where $WAYLAND_DISPLAY names a compositor with the layer
// shell (the form at its place and above, exact); else X11 where $DISPLAY is set
// (GNOME, whose XWayland path is exact too); else Wayland with an xdg_toplevel.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "os/Os.h"
#include "os/posix/EventLoop.h"
#include "os/x11/Backend.h"
#if P1_HAVE_WAYLAND
#include "os/wayland/Backend.h"
#endif

namespace os {

namespace {

Platform* chosen = nullptr;  // never destroyed: windows and timers may outlive static destruction

[[maybe_unused]] bool Named(const char* var) {
  const char* v = std::getenv(var);
  return v && *v;
}

std::unique_ptr<Platform> Choose(std::string_view name) {
  if (name == "x11") {
    x11::OpenDisplay();
    return x11::CreatePlatform();
  }
#if !P1_HAVE_WAYLAND
  if (name == "wayland") throw std::runtime_error("this build has no Wayland back end");
  if (!name.empty())
    throw std::runtime_error("no back end named \"" + std::string(name) + "\" (x11, wayland)");
  x11::OpenDisplay();
  return x11::CreatePlatform();
#else
  if (name == "wayland") {
    wayland::Connect();
    return wayland::CreatePlatform();
  }
  if (!name.empty())
    throw std::runtime_error("no back end named \"" + std::string(name) + "\" (x11, wayland)");

  // Where neither starts, the line says why each did not.
  std::string waylandFault = "WAYLAND_DISPLAY is not set", x11Fault = "DISPLAY is not set";
  bool connected = false;
  if (Named("WAYLAND_DISPLAY")) {
    try {
      wayland::Connect();
      connected = true;
      if (wayland::LayerShellOffered()) return wayland::CreatePlatform();
    } catch (const std::runtime_error& e) {
      waylandFault = e.what();
    }
  }
  if (Named("DISPLAY")) {
    try {
      x11::OpenDisplay();
      wayland::Disconnect();
      return x11::CreatePlatform();
    } catch (const std::runtime_error& e) {
      x11Fault = e.what();
    }
  }
  if (connected) return wayland::CreatePlatform();
  if (!Named("WAYLAND_DISPLAY") && !Named("DISPLAY")) {
    // libwayland's default, wayland-0, where the runtime folder has one.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime || access((std::string(runtime) + "/wayland-0").c_str(), F_OK) != 0)
      throw std::runtime_error("no display: neither WAYLAND_DISPLAY nor DISPLAY names one");
    try {
      wayland::Connect();
      return wayland::CreatePlatform();
    } catch (const std::runtime_error& e) {
      waylandFault = e.what();
    }
  }
  throw std::runtime_error("no display: Wayland: " + waylandFault + "; X11: " + x11Fault);
#endif
}

}  // namespace

void StartBackend(std::string_view name) {
  if (chosen) return;
  chosen = Choose(name).release();
  // A program with a display ends at a session's end, Ctrl-C or a closed terminal
  // as by its Exit.
  posix::QuitOnSignals();
}

Platform& CurrentPlatform() {
  // A program that never called StartBackend (--autostart) needs no display: X11's
  // platform opens one only when something needs it.
  if (!chosen) {
    try {
      chosen = Choose("").release();
    } catch (const std::runtime_error&) {
      chosen = x11::CreatePlatform().release();
    }
  }
  return *chosen;
}

}  // namespace os
