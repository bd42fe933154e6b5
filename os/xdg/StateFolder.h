// The program's state between runs, as the freedesktop base directories keep it:
// one small file per name in $XDG_STATE_HOME/Project1 (~/.local/state/Project1 when
// that variable is unset, empty or relative).
// Supports: writing a file whole (a temporary file in the same folder, synced, then
// renamed over the old one), making the folders it needs (0700), removing a file.
// Does not: lock (two programs writing the same name leave the later one's text).
#pragma once

#include <string>

#include "os/Os.h"

namespace os::xdg {

// The folder, from the values of XDG_STATE_HOME and HOME (either may be null);
// throws std::runtime_error when neither gives an absolute path.
std::string StatePath(const char* stateHome, const char* home);

class StateFolder final : public os::StateStore {
 public:
  std::string Where(std::string_view name) override;
  std::optional<std::string> Read(std::string_view name) override;
  void Write(std::string_view name, std::string_view text) override;
  void Remove(std::string_view name) override;
};

}  // namespace os::xdg
