// What the Linux back ends share of the process itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace os::posix {

// Lets the kernel take back the whole pages inside `bytes` (see Platform::ReleasePages).
void ReleasePages(std::span<const uint8_t> bytes);
// The running executable's path; throws std::runtime_error when it can't be read.
std::string ProgramPath();

}  // namespace os::posix
