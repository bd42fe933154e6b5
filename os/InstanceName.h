// The name every back end gives the lock of one running instance: the program's
// name and a hash of the key, short and safe in a file name or a kernel object's
// name, whatever characters the key (a path) holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace os {

// "Project1-" and 16 lower-case hex digits (FNV-1a, 64 bits, of the key's bytes).
inline std::string InstanceName(std::string_view key) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  std::string name = "Project1-";
  for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(h >> shift) & 0xf];
  return name;
}

}  // namespace os
