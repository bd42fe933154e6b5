// Reading a whole file that the user names, such as the form on the command line.
// Only a regular file of at most a given size is read: a FIFO, a device or a
// folder is refused at once, before a byte is read, as is a file over the size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

// The bytes of the regular file at `path` (UTF-8). Throws std::runtime_error with
// the fault in a few words for anything else: "a FIFO, not a regular file",
// "larger than 64 MiB", the system's reason it can't be opened or read.
std::vector<uint8_t> ReadRegularFile(const std::string& path, uint64_t limit);

// A size as people read it: "64 MiB", "1 KiB", "100 bytes".
inline std::string SizeText(uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace os
