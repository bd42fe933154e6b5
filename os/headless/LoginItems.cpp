// The headless start-at-log-in store: entries in a map.
#include <stdexcept>

#include "os/headless/Headless.h"

namespace os::headless {

// Every read, write and remove calls this first, so setting fails_ makes each of them throw until
// Reset clears it.
void LoginItems::Check() const {
  if (fails_) throw std::runtime_error("the autostart store is not available");
}

std::optional<std::string> LoginItems::Read(std::string_view id) {
  Check();
  const auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool LoginItems::Write(std::string_view id, std::string_view entry, bool replace) {
  // The hook runs before Check, so it is called even for a write that then throws.
  if (writeHook_) writeHook_();
  Check();
  const auto it = entries_.find(id);
  // An existing id without replace leaves the entry as it was and returns false.
  if (it != entries_.end() && !replace) return false;
  entries_[std::string(id)] = std::string(entry);
  return true;
}

void LoginItems::Remove(std::string_view id) {
  Check();
  if (const auto it = entries_.find(id); it != entries_.end()) entries_.erase(it);
}

// Returns the store to its starting form: DesktopEntry form, no entries, no failure and no hook.
void LoginItems::Reset() {
  form_ = Form::DesktopEntry;
  entries_.clear();
  fails_ = false;
  writeHook_ = nullptr;
}

}  // namespace os::headless
