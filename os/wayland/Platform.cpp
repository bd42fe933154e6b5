// The Wayland platform: its services on the Linux event loop (the connection is one
// of the loop's sources), the StatusNotifierItem for the icon (there is no other
// tray on Wayland), the keyboard and pointer state as the seat last told them, the
// autostart and state folders and the program's own path.
#include <stdexcept>

#include "os/freedesktop/StatusNotifier.h"
#include "os/freetype/FreeTypeText.h"
#include "os/posix/EventLoop.h"
#include "os/posix/Instance.h"
#include "os/posix/Program.h"
#include "os/wayland/Backend.h"
#include "os/wayland/Services.h"
#include "os/wayland/Window.h"
#include "os/xdg/AutostartFolder.h"
#include "os/xdg/StateFolder.h"

namespace os::wayland {

namespace {

class WaylandPlatform final : public os::Platform, public OutputWatcher {
 public:
  explicit WaylandPlatform(Display& d) : d_(d) { d_.AllOutputs().Watch(this); }
  ~WaylandPlatform() override { d_.AllOutputs().Unwatch(this); }

  std::unique_ptr<os::Window> NewWindow(os::WindowListener& listener, os::Rect /*bounds*/) override {
    return CreateTopLevel(d_, listener);
  }
  std::unique_ptr<os::TrayIcon> CreateTrayIcon(os::TrayListener& listener) override {
    return freedesktop::CreateTray(listener, nullptr);
  }
  uint32_t PopupMenu(std::span<const os::MenuItem> items, os::Window* owner,
                     std::optional<os::Point> at) override {
    return RunPopupMenu(d_, items, owner, at);
  }
  std::unique_ptr<os::Timer> CreateTimer(unsigned intervalMs, std::function<void()> tick) override {
    return posix::CreateTimer(intervalMs, std::move(tick));
  }
  // The compositor keeps no pictures for us: the caller keeps its own.
  std::unique_ptr<os::StoredImage> StoreImage(int, int) override { return nullptr; }
  os::Text& TextEngine() override { return os::freetype::Engine(); }
  void ReleasePages(std::span<const uint8_t> bytes) override { posix::ReleasePages(bytes); }
  unsigned KeyShiftState() override { return d_.Modifiers(); }

  // Wayland tells a client where the pointer is only over its own surfaces, and
  // where those are only for a layer surface: the last such position we saw.
  bool CursorPos(os::Point& p) override {
    if (!d_.PointerSeen()) return false;
    wl_surface* s = d_.PointerSurface() ? d_.PointerSurface() : d_.PressSurface();
    auto* w = dynamic_cast<PopupParent*>(d_.HandlerOf(s));
    const os::Point origin = w ? w->Origin() : os::Point{};
    p = {origin.X + d_.PointerAt().X, origin.Y + d_.PointerAt().Y};
    return true;
  }

  // The outputs in the layout's logical coordinates; without the layer shell
  // nothing of ours is placed by them, but menus and the form's keeping inside
  // may still read them.
  std::vector<os::Monitor> Monitors() override { return d_.AllOutputs().Monitors(); }
  void OnMonitorsChanged(std::function<void()> changed) override { changed_ = std::move(changed); }
  void OnOutputsChanged() override {
    if (!changed_ || changePosted_) return;
    changePosted_ = true;  // one call for the outputs that change together
    posix::Post([this, alive = std::weak_ptr<int>(alive_)] {
      if (!alive.lock()) return;
      changePosted_ = false;
      if (changed_) changed_();
    });
  }

  os::LoginItems& Autostart() override { return autostart_; }
  os::StateStore& State() override { return state_; }
  std::string ProgramPath() override { return posix::ProgramPath(); }
  bool ClaimInstance(std::string_view key, std::function<void()> onAnotherStart) override {
    return posix::ClaimInstance(key, std::move(onAnotherStart));
  }

  void Run(const std::function<void()>& idle) override {
    d_.Serve();
    posix::Run(idle);
  }
  void Quit() override { posix::Quit(); }

 private:
  Display& d_;
  os::xdg::AutostartFolder autostart_;
  std::function<void()> changed_;
  bool changePosted_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>();
  os::xdg::StateFolder state_;
};

}  // namespace

void Connect() {
  Display::Open();
}

bool LayerShellOffered() {
  return Display::Current() && Display::Current()->LayerShell();
}

void Disconnect() {
  Display::Close();
}

std::unique_ptr<os::Platform> CreatePlatform() {
  Display& d = Display::Open();
  d.Serve();  // modal loops before Run (a menu from OnCreate) hear the compositor too
  return std::make_unique<WaylandPlatform>(d);
}

}  // namespace os::wayland
