// The programs a freedesktop session starts at log-in: <id>.desktop files in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart when that variable is unset,
// empty or relative, as the base directory rules say).
// Supports: writing a file whole (a temporary file in the same folder, synced, then
// renamed over the old one, or linked in place where none may be replaced), making
// the folders it needs (0700), removing a file. Does not: look at the system-wide
// folders ($XDG_CONFIG_DIRS), which a user's file of the same name overrides anyway.
#pragma once

#include <string>

#include "os/Os.h"

namespace os::xdg {

// The folder, from the values of XDG_CONFIG_HOME and HOME (either may be null);
// throws std::runtime_error when neither gives an absolute path.
std::string AutostartPath(const char* configHome, const char* home);

class AutostartFolder final : public os::LoginItems {
 public:
  Form EntryForm() const override { return Form::DesktopEntry; }
  std::string Where(std::string_view id) override;
  std::optional<std::string> Read(std::string_view id) override;
  bool Write(std::string_view id, std::string_view entry, bool replace) override;
  void Remove(std::string_view id) override;
};

}  // namespace os::xdg
