/*
 * Turns top-down 0xAARRGGBB pixels into PNG bytes: each row gets a filter byte of 0 and its pixels
 * reordered to R,G,B,A, then zlib deflates all rows. The result is wrapped as the signature
 * followed by IHDR, a single IDAT and IEND, each chunk made by Chunk.
 */
#include "tools/mkform/Png.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace {

void Be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Be32(out, uint32_t(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and the data but not the length, which is why it starts after the
  // length bytes.
  Be32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

}  // namespace

std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint32_t>& argb) {
  if (width <= 0 || height <= 0 || argb.size() != size_t(width) * size_t(height))
    throw std::invalid_argument("EncodePng: " + std::to_string(argb.size()) + " pixels for " +
                                std::to_string(width) + " x " + std::to_string(height));
  std::vector<uint8_t> raw;
  // Each row is one filter byte plus four bytes per pixel: a 16-pixel row takes 65 bytes.
  raw.reserve(size_t(height) * (1 + size_t(width) * 4));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      const uint32_t p = argb[size_t(y) * width + x];
      // 0x80FF0000 is written as FF 00 00 80.
      raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
  }
  // compressBound sizes the buffer for the worst case. compress2 sets packedSize to the real
  // length, hence the resize.
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK)
    throw std::runtime_error("EncodePng: zlib failed");
  packed.resize(packedSize);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Be32(header, uint32_t(width));
  Be32(header, uint32_t(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, not interlaced
  Chunk(out, "IHDR", header);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}
