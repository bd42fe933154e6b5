// The Win32 platform: creates the drivers of this back end and hands each service
// to the file that implements it.
//
// Supports: every service of os::Platform on one GUI thread, the application
// window that carries the taskbar button, one running instance per key.
// Does not: use threads, or change anything before a service is first asked for
// (no window, timer or font exists until the program needs one).

#include <stdexcept>

#include "os/win32/Win32.h"

namespace os::win32 {
namespace {

class Win32Platform final : public os::Platform {
 public:
  std::unique_ptr<os::Window> NewWindow(os::WindowListener& listener, os::Rect /*bounds*/) override {
    return CreateFormWindow(listener);
  }
  os::Window* ApplicationWindow() override { return &win32::ApplicationWindow(); }
  void SetApplicationEventHandler(AppEventHandler handler) override {
    win32::ApplicationEventHandler() = std::move(handler);
  }
  std::unique_ptr<os::TrayIcon> CreateTrayIcon(os::TrayListener& listener) override {
    return CreateTray(listener);
  }
  uint32_t PopupMenu(std::span<const os::MenuItem> items, os::Window* /*owner*/,
                     std::optional<os::Point> at) override {
    POINT p{};
    if (at)
      p = UnitsToDevice(*at);
    else
      GetCursorPos(&p);
    return RunPopupMenu(items, p);
  }
  std::unique_ptr<os::Timer> CreateTimer(unsigned intervalMs, std::function<void()> tick) override {
    return CreateLoopTimer(intervalMs, std::move(tick));
  }
  // Pixels the system kept for us would still count in this process's working
  // set (a DIB section, or a DDB under Wine): the caller's own copy is as small.
  std::unique_ptr<os::StoredImage> StoreImage(int, int) override { return nullptr; }
  os::Text& TextEngine() override { return win32::TextEngine(); }
  unsigned KeyShiftState() override { return win32::KeyShiftState(); }
  bool CursorPos(os::Point& p) override { return win32::CursorPos(p); }
  std::vector<os::Monitor> Monitors() override { return win32::Monitors(); }
  void OnMonitorsChanged(std::function<void()> changed) override {
    win32::OnMonitorsChanged(std::move(changed));
  }
  void Run(const std::function<void()>& idle) override { RunLoop(idle); }
  void Quit() override { QuitLoop(); }
  std::span<const uint8_t> ResourceData(std::string_view name) override { return FindNamedResource(name); }
  os::LoginItems& Autostart() override { return RunKeyItems(); }
  os::StateStore& State() override { return StateFolder(); }
  std::string ProgramPath() override { return ModulePath(); }
  bool ClaimInstance(std::string_view key, std::function<void()> onAnotherStart) override {
    return win32::ClaimInstance(key, std::move(onAnotherStart));
  }
};

}  // namespace
}  // namespace os::win32

namespace os {

void StartBackend(std::string_view name) {
  if (!name.empty() && name != "win32")
    throw std::runtime_error("no back end named \"" + std::string(name) + "\" (win32)");
}

Platform& CurrentPlatform() {
  static win32::Win32Platform* platform = new win32::Win32Platform();  // outlives every window and timer
  return *platform;
}

}  // namespace os
