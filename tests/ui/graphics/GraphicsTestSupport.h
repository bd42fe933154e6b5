// Helpers shared by the graphics tests: a BMP file builder for hand-made fixtures,
// CRC32 of pixels, and reading fixture files.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ui/ByteOrder.h"
#include "ui/Graphics.h"

namespace gfxtest {

inline uint32_t Crc32(const std::vector<uint8_t>& bytes) {
  uint32_t c = 0xFFFFFFFF;
  for (uint8_t b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320 : c >> 1;
  }
  return ~c;
}

// CRC32 of the pixels as R, G, B bytes, top row first (what `convert FILE rgb:-` gives).
inline uint32_t RgbCrc(const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> rgb;
  rgb.reserve(pixels.size() * 3);
  for (uint32_t p : pixels) {
    rgb.push_back(uint8_t(p >> 16));
    rgb.push_back(uint8_t(p >> 8));
    rgb.push_back(uint8_t(p));
  }
  return Crc32(rgb);
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using byteorder::Put16;
using byteorder::Put32;

// The fields of a BMP file, written as given (no checks: faults are the point).
struct BmpFields {
  uint32_t HeaderSize = 40;  // 12: OS/2 core header
  int32_t Width = 1, Height = 1;
  uint16_t Planes = 1, Bpp = 24;
  uint32_t Compression = 0;
  uint32_t ColorsUsed = 0;
  std::vector<uint32_t> Masks;   // after a 40-byte header, inside a longer one
  std::vector<uint8_t> Palette;  // raw entries
  std::vector<uint8_t> Pixels;   // raw pixel data
  std::optional<uint32_t> Offset;
};

inline std::vector<uint8_t> BuildBmp(const BmpFields& s) {
  std::vector<uint8_t> h;
  Put32(h, s.HeaderSize);
  if (s.HeaderSize == 12) {
    Put16(h, uint32_t(s.Width));
    Put16(h, uint32_t(s.Height));
    Put16(h, s.Planes);
    Put16(h, s.Bpp);
  } else {
    Put32(h, uint32_t(s.Width));
    Put32(h, uint32_t(s.Height));
    Put16(h, s.Planes);
    Put16(h, s.Bpp);
    Put32(h, s.Compression);
    Put32(h, uint32_t(s.Pixels.size()));
    Put32(h, 2834);
    Put32(h, 2834);
    Put32(h, s.ColorsUsed);
    Put32(h, 0);
    if (s.HeaderSize > 40)
      for (uint32_t m : s.Masks) Put32(h, m);
    h.resize(s.HeaderSize, 0);
    if (s.HeaderSize == 40)
      for (uint32_t m : s.Masks) Put32(h, m);
  }
  const uint32_t offset = s.Offset.value_or(uint32_t(14 + h.size() + s.Palette.size()));
  std::vector<uint8_t> f = {'B', 'M'};
  Put32(f, uint32_t(14 + h.size() + s.Palette.size() + s.Pixels.size()));
  Put32(f, 0);
  Put32(f, offset);
  f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), s.Palette.begin(), s.Palette.end());
  f.insert(f.end(), s.Pixels.begin(), s.Pixels.end());
  return f;
}

// A bitmap whose every pixel differs: handy to see what moved where.
inline void FillPattern(TBitmap& b, uint32_t seed) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      b.ScanLine(y)[x] = (seed * 2654435761u + uint32_t(y * 977 + x * 131)) & 0xFFFFFF;
}

inline std::vector<uint32_t> Snapshot(const TBitmap& b) {
  std::vector<uint32_t> v;
  for (int y = 0; y < b.Height(); ++y) v.insert(v.end(), b.ScanLine(y), b.ScanLine(y) + b.Width());
  return v;
}

}  // namespace gfxtest
