// The headless state store: texts in a map.
#include <stdexcept>

#include "os/headless/Headless.h"

namespace os::headless {

// The name is checked before the failure flag, so a bad name throws invalid_argument even while
// the store is failing.
void StateStore::Check(std::string_view name) const {
  if (!IsName(name)) throw std::invalid_argument("not a state name: " + std::string(name));
  if (fails_) throw std::runtime_error("state:" + std::string(name) + ": the state store is not available");
}

std::optional<std::string> StateStore::Read(std::string_view name) {
  Check(name);
  const auto it = texts_.find(name);
  if (it == texts_.end()) return std::nullopt;
  // Stored text over kMaxText is reported as a runtime_error on read, while Write refuses it with
  // invalid_argument.
  if (it->second.size() > kMaxText) throw std::runtime_error("state:" + std::string(name) + ": too long");
  return it->second;
}

void StateStore::Write(std::string_view name, std::string_view text) {
  Check(name);
  if (text.size() > kMaxText) throw std::invalid_argument("state:" + std::string(name) + ": too long");
  texts_[std::string(name)] = std::string(text);
  // Only successful writes are counted; Remove and refused writes leave writes_ unchanged.
  ++writes_;
}

void StateStore::Remove(std::string_view name) {
  Check(name);
  if (const auto it = texts_.find(name); it != texts_.end()) texts_.erase(it);
}

// Clears texts, the write count and the failure flag.
void StateStore::Reset() {
  texts_.clear();
  writes_ = 0;
  fails_ = false;
}

}  // namespace os::headless
