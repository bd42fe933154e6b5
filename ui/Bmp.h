// The BMP file format: decoding every common variant, encoding 24- and 32-bit images.
// TBitmap loads and saves through these; they know nothing of streams or canvases.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace bmp {

// Images larger than this are refused, whatever the file claims.
constexpr int MaxDimension = 16384;
constexpr int64_t MaxPixels = 64LL * 1024 * 1024;

struct Image {
  int Width = 0, Height = 0;
  int BitsPerPixel = 0;          // as stored in the file
  std::vector<uint32_t> Pixels;  // 0x00RRGGBB, rows top-down, Width per row
};

// Throws Exception naming the fault for anything that is not a readable BMP file;
// "Bitmap image is not valid" for a block that does not start with "BM". Nothing
// is allocated for pixels the file's data cannot fill: uncompressed data must be
// there in full, RLE data must have two bytes for every 255 pixels.
Image Decode(std::span<const uint8_t> file);

// What a file holds, checked as Decode checks it, without decoding any pixels.
struct Info {
  int Width = 0, Height = 0;
  int BitsPerPixel = 0;
  bool Rle = false;  // RLE data decodes only whole
};
Info Probe(std::span<const uint8_t> file);
// Decodes `count` rows from row `top` (top-down) of an uncompressed file into
// `out`, rows `stride` pixels apart, so that a large picture can be decoded a
// band at a time. Returns the bytes of the file that hold those rows (and nothing
// else needed), so that their pages can be given back once decoded. Throws like
// Decode, and for RLE data or rows outside the image.
std::span<const uint8_t> DecodeRows(std::span<const uint8_t> file, int top, int count, uint32_t* out, int stride);

// A bottom-up BI_RGB file of 24 or 32 bits per pixel. `pixels` are 0x00RRGGBB,
// `stride` in pixels. An empty image encodes as nothing.
std::vector<uint8_t> Encode(const uint32_t* pixels, int width, int height, int stride, int bitsPerPixel);

// Appends the file and BI_RGB information headers of a bottom-up image whose
// `paletteEntries` colours and pixel rows the caller appends next.
void PutHeaders(std::vector<uint8_t>& out, int width, int height, int bitsPerPixel, uint32_t paletteEntries,
                int32_t pixelsPerMetre);

}  // namespace bmp
