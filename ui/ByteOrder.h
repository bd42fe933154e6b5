// Little-endian integers in byte buffers, as the file formats we read and write store them.
#pragma once

#include <cstdint>
#include <vector>

namespace byteorder {

inline uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
// `bytes` (1 to 8) bytes as an unsigned number, and as a signed one.
inline uint64_t UN(const uint8_t* p, int bytes) {
  uint64_t u = 0;
  for (int i = bytes - 1; i >= 0; --i) u = u << 8 | p[i];
  return u;
}
inline int64_t IN(const uint8_t* p, int bytes) {
  uint64_t u = UN(p, bytes);
  if (bytes < 8 && (u >> (8 * bytes - 1)) & 1) u |= ~uint64_t(0) << (8 * bytes);
  return static_cast<int64_t>(u);
}

// In place, into a buffer already large enough.
inline void Store16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Store32(uint8_t* p, uint32_t v) {
  Store16(p, v & 0xFFFF);
  Store16(p + 2, v >> 16);
}

// Appended.
inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace byteorder
