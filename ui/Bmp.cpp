/*
 * Reads BMP files held in a byte span into 0x00RRGGBB pixels, and writes uncompressed 24- and
 * 32-bit files. Parse checks the headers, colour table, bit masks and data length, and returns a
 * Parsed record. Decode, Probe and DecodeRows each call Parse again and then use DecodeRow for
 * uncompressed rows or DecodeRle for RLE data, so Parse is the only place that bounds-checks the
 * headers. Encode writes its headers through PutHeaders and then fills bottom-up rows. Faults go
 * out as Exception through Fail, which adds a "BMP: " prefix; the one exception is a missing "BM"
 * signature, which gets its own message.
 */
#include "ui/Bmp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>

#include "ui/ByteOrder.h"
#include "ui/SysUtils.h"

namespace bmp {
namespace {

// Values of the information header's compression field. Only RGB, the two RLE kinds and the two
// bit-field kinds decode; JPEG and PNG are refused by name.
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5,
                   BI_ALPHABITFIELDS = 6;
constexpr uint32_t FileHeaderSize = 14;
// A header size of 12 selects the layout with 16-bit width and height; any accepted size from 16
// to 124 uses the 32-bit layout.
constexpr uint32_t CoreHeaderSize = 12;
constexpr uint32_t InfoHeaderSize = 40;
constexpr int PixelsPerMetre = 2834;  // 72 dpi, what our skins carry

// Being noreturn lets the switch cases in Parse end in Fail without a break or return.
[[noreturn]] void Fail(const std::string& what) {
  throw Exception("BMP: " + what);
}

using byteorder::U16;
using byteorder::U32;

// Each argument must already be 0..255, or it spills into the channel above it.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
  return r << 16 | g << 8 | b;
}

// One colour channel described by a bit mask, scaled to 0..255: narrower fields
// repeat their bits (5-bit 10101 -> 10101101), wider ones keep their top 8 bits.
class Channel {
 public:
  // For mask 0x7C00 the shift is 10 and the width 5. For v = 10101 the loop builds 10101, then
  // 1010110101, and drops the 2 surplus low bits, giving 10101101. A zero mask leaves shift and
  // width at 0, so Get reads FTable[0], which is 0. Holes inside a mask count toward its width,
  // because bit_width measures up to the highest set bit.
  explicit Channel(uint32_t mask) : FMask(mask) {
    if (!mask) return;
    FShift = std::countr_zero(mask);
    FBits = std::bit_width(mask >> FShift);
    // Fields wider than 8 bits get no table; Get keeps their top 8 bits instead.
    if (FBits > 8) return;
    for (uint32_t v = 0; v < (1u << FBits); ++v) {
      uint32_t r = 0;
      int filled = 0;
      for (; filled < 8; filled += FBits) r = r << FBits | v;
      FTable[v] = uint8_t(r >> (filled - 8));
    }
  }
  uint32_t Get(uint32_t v) const {
    v = (v & FMask) >> FShift;
    return FBits > 8 ? v >> (FBits - 8) : FTable[v];
  }

 private:
  uint32_t FMask;
  int FShift = 0, FBits = 0;
  std::array<uint8_t, 256> FTable{};  // a missing channel reads as 0
};

// Built once per Parse, with defaults for files that carry no masks.
struct Masks {
  Channel R, G, B;
  bool Standard32;  // 0x00RRGGBB as stored: copy without per-channel work
};

// Rows holds the absolute height; TopDown records that the stored height was negative. Both
// dimensions are 64-bit, so their product cannot overflow before it is checked.
struct Header {
  uint32_t Size = 0;
  int64_t Width = 0, Rows = 0;
  bool TopDown = false;
  unsigned Bpp = 0;
  uint32_t Compression = BI_RGB;
  uint32_t ColorsUsed = 0;
};

using Palette = std::array<uint32_t, 256>;  // indices past the file's table stay black

// At 1, 2 and 4 bits the leftmost pixel sits in the high bits of each byte. For example, at 4 bpp,
// x = 3 gives bit 12: byte 1, shift 8 - 4 - 4 = 0, so the low nibble.
void DecodeIndexedRow(const uint8_t* src, unsigned bpp, const Palette& pal, uint32_t* out, int64_t width) {
  if (bpp == 8) {
    for (int64_t x = 0; x < width; ++x) out[x] = pal[src[x]];
    return;
  }
  const unsigned mask = (1u << bpp) - 1;
  for (int64_t x = 0; x < width; ++x) {
    const uint64_t bit = uint64_t(x) * bpp;
    const unsigned shift = 8 - bpp - unsigned(bit & 7);
    out[x] = pal[(src[bit >> 3] >> shift) & mask];
  }
}

// Parse admits only 1, 2, 4, 8, 16, 24 and 32 bits, so the default case sees only indexed depths.
// 24-bit pixels are stored as B, G, R and ignore the masks.
void DecodeRow(const uint8_t* src, const Header& h, const Palette& pal, const Masks& m, uint32_t* out) {
  const int64_t w = h.Width;
  switch (h.Bpp) {
    case 16:
      for (int64_t x = 0; x < w; ++x) {
        const uint32_t v = U16(src + 2 * x);
        out[x] = Rgb(m.R.Get(v), m.G.Get(v), m.B.Get(v));
      }
      break;
    case 24:
      for (int64_t x = 0; x < w; ++x, src += 3) out[x] = Rgb(src[2], src[1], src[0]);
      break;
    case 32:
      // Stored bytes are B, G, R and an unused fourth byte, which is skipped.
      if (m.Standard32) {
        for (int64_t x = 0; x < w; ++x, src += 4) out[x] = Rgb(src[2], src[1], src[0]);
      } else {
        for (int64_t x = 0; x < w; ++x) {
          const uint32_t v = U32(src + 4 * x);
          out[x] = Rgb(m.R.Get(v), m.G.Get(v), m.B.Get(v));
        }
      }
      break;
    default:
      DecodeIndexedRow(src, h.Bpp, pal, out, w);
  }
}

// RLE8 and RLE4: rows bottom-up, pixels a delta skips stay black. A run longer than
// the rest of its row is cut at the row's end (some encoders pad odd widths that way).
void DecodeRle(std::span<const uint8_t> data, const Header& h, const Palette& pal, Image& img) {
  const bool four = h.Compression == BI_RLE4;
  const int64_t w = h.Width, rows = h.Rows;
  // RLE output therefore needs the image pre-filled with black, because deltas and an early end
  // skip pixels.
  int64_t x = 0, y = 0;  // y counts from the bottom row
  size_t at = 0;
  // Subtracting first cannot wrap, since at only advances after a need check and so never passes
  // data.size().
  auto need = [&](size_t n) {
    if (data.size() - at < n) Fail("RLE data past end of file");
  };
  // Runs past the width are dropped here. The row index is flipped to top-down: with 10 rows, y =
  // 0 writes image row 9.
  auto put = [&](int64_t i, unsigned index) {
    if (x + i < w) img.Pixels[size_t((rows - 1 - y) * w + x + i)] = pal[index];
  };
  for (;;) {
    need(2);
    const unsigned n = data[at], c = data[at + 1];
    at += 2;
    if (n > 0) {
      if (y >= rows) Fail("RLE data past the last row");
      // RLE4 alternates the high and low nibble of c. For c = 0x12 and n = 3 the indices are 1, 2,
      // 1.
      for (unsigned i = 0; i < n; ++i) put(i, four ? (i & 1 ? c & 15 : c >> 4) : c);
      // Clamping keeps x at most w, so later runs on the same row paint nothing until an end of
      // line.
      x = std::min(x + n, w);
      continue;
    }
    if (c == 0) {  // end of line
      x = 0;
      ++y;
    } else if (c == 1) {  // end of bitmap
      // The loop ends only here or through Fail, so data without this escape fails once its bytes
      // run out.
      break;
    } else if (c == 2) {  // delta
      need(2);
      x += data[at];
      y += data[at + 1];
      at += 2;
      // Landing exactly on w or rows is allowed; a later run then fails the row check or is cut at
      // the width.
      if (x > w || y > rows) Fail("RLE delta leaves the image");
    } else {  // absolute run of c pixels, padded to a 16-bit boundary
      // RLE4 packs two indices per byte: c = 5 needs 3 bytes, padded to 4.
      const size_t bytes = four ? (c + 1) / 2 : c;
      need((bytes + 1) & ~size_t(1));
      if (y >= rows) Fail("RLE data past the last row");
      for (unsigned i = 0; i < c; ++i) {
        const uint8_t b = data[at + (four ? i / 2 : i)];
        put(i, four ? (i & 1 ? b & 15 : b >> 4) : b);
      }
      x = std::min(x + c, w);
      at += (bytes + 1) & ~size_t(1);
    }
  }
}

}  // namespace

namespace {

// A checked file: its header, colours and where its pixel data starts. For an
// uncompressed file the data is known to hold every row.
struct Parsed {
  // Rows is already positive here, and Width times Rows is at most MaxPixels.
  Header H;
  Palette Pal;
  Masks M;
  bool Rle;
  std::span<const uint8_t> Data;
  uint64_t Stride = 0;  // bytes per stored row, uncompressed only

  // For a bottom-up file, y = 0 maps to stored row Rows - 1. This is meaningful only when Stride
  // is set, that is, for uncompressed data.
  const uint8_t* StoredRow(int64_t y) const {  // y counted top-down
    return Data.data() + Stride * uint64_t(H.TopDown ? y : H.Rows - 1 - y);
  }
};

Parsed Parse(std::span<const uint8_t> f) {
  if (f.size() < 2 || f[0] != 'B' || f[1] != 'M') throw Exception("Bitmap image is not valid");
  const uint64_t size = f.size();
  // 18 bytes cover the pixel data offset at 10..13 and the header size at 14..17.
  if (size < FileHeaderSize + 4) Fail("file too short for its header");

  Header h;
  const uint32_t offBits = U32(&f[10]);
  h.Size = U32(&f[14]);
  if (h.Size != CoreHeaderSize && (h.Size < 16 || h.Size > 124))
    Fail("unsupported header size " + std::to_string(h.Size));
  // After this check every fixed field of the chosen layout, and the masks inside a header of 52
  // bytes or more, lie inside the file.
  if (FileHeaderSize + h.Size > size) Fail("file too short for its header");
  const uint8_t* p = &f[FileHeaderSize];
  // OS/2 2.x headers may stop after any field; what is missing reads as zero.
  auto field32 = [&](uint32_t at) { return at + 4 <= h.Size ? U32(p + at) : 0u; };

  const bool core = h.Size == CoreHeaderSize;
  unsigned planes;
  if (core) {
    h.Width = U16(p + 4);
    h.Rows = U16(p + 6);
    planes = U16(p + 8);
    h.Bpp = U16(p + 10);
  } else {
    // Reinterpreted as signed, so a negative height marks top-down rows. The core layout's 16-bit
    // fields can never be negative.
    h.Width = int32_t(U32(p + 4));
    h.Rows = int32_t(U32(p + 8));
    planes = U16(p + 12);
    h.Bpp = U16(p + 14);
    // In a short OS/2 header these may be absent and read as 0, meaning BI_RGB and a full-size
    // colour table.
    h.Compression = field32(16);
    h.ColorsUsed = field32(32);
  }
  if (planes != 1) Fail("planes must be 1, not " + std::to_string(planes));
  if (h.Width <= 0) Fail("width must be positive");
  if (h.Rows == 0) Fail("height is zero");
  if (h.Rows < 0) {
    h.TopDown = true;
    h.Rows = -h.Rows;
  }
  // Each dimension is checked before the product, so the product stays far below the 64-bit limit.
  if (h.Width > MaxDimension || h.Rows > MaxDimension || h.Width * h.Rows > MaxPixels)
    Fail("image too large (" + std::to_string(h.Width) + " x " + std::to_string(h.Rows) + ")");

  switch (h.Bpp) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      Fail("unsupported bit count " + std::to_string(h.Bpp));
  }
  const bool bitfields = h.Compression == BI_BITFIELDS || h.Compression == BI_ALPHABITFIELDS;
  switch (h.Compression) {
    case BI_RGB:
      break;
    case BI_RLE8:
      if (h.Bpp != 8) Fail("RLE8 needs 8 bits per pixel");
      break;
    case BI_RLE4:
      if (h.Bpp != 4) Fail("RLE4 needs 4 bits per pixel");
      break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
      if (h.Bpp != 16 && h.Bpp != 32) Fail("bit fields need 16 or 32 bits per pixel");
      break;
    // Fail never returns, so these cases cannot fall into the default.
    case BI_JPEG:
    case BI_PNG:
      Fail("embedded JPEG or PNG is not supported");
    default:
      Fail("unsupported compression " + std::to_string(h.Compression));
  }
  const bool rle = h.Compression == BI_RLE8 || h.Compression == BI_RLE4;
  if (rle && h.TopDown) Fail("RLE image stored top-down");

  // The colour table, or short-header masks, start right after the information header.
  uint64_t tableStart = FileHeaderSize + h.Size;
  // Without bit fields, 16-bit pixels read as 5-5-5 and 32-bit pixels as 8-8-8.
  uint32_t red = h.Bpp == 16 ? 0x7C00 : 0xFF0000, green = h.Bpp == 16 ? 0x03E0 : 0xFF00,
           blue = h.Bpp == 16 ? 0x001F : 0xFF;
  if (bitfields) {
    const uint8_t* m;
    if (h.Size >= 52) {
      m = p + 40;
    } else {  // the masks follow a short header
      // The fourth, alpha mask is skipped but still moves the colour table on.
      const uint64_t bytes = h.Compression == BI_ALPHABITFIELDS ? 16 : 12;
      if (tableStart + bytes > size) Fail("colour masks past end of file");
      m = &f[tableStart];
      tableStart += bytes;
    }
    red = U32(m);
    green = U32(m + 4);
    blue = U32(m + 8);
  }
  // Standard32 is consulted only for 32-bit rows.
  Masks masks{Channel(red), Channel(green), Channel(blue),
              red == 0xFF0000 && green == 0xFF00 && blue == 0xFF};

  if (offBits < FileHeaderSize + h.Size) Fail("pixel data offset inside the header");
  // offBits may equal size, which leaves an empty data span for the checks below.
  if (offBits > size) Fail("pixel data past end of file");

  Palette pal{};
  if (h.Bpp <= 8) {
    // Core headers store 3-byte B, G, R entries; the others store 4 bytes with a pad.
    const uint64_t entry = core ? 3 : 4;
    const uint64_t full = uint64_t(1) << h.Bpp;
    uint64_t n = h.ColorsUsed ? std::min<uint64_t>(h.ColorsUsed, full) : full;
    // A table shorter than its count ends where the pixels begin or the file ends.
    if (offBits >= tableStart) n = std::min(n, (offBits - tableStart) / entry);
    // For example, at 8 bpp with ColorsUsed 0 the table would hold 256 entries, but a 64-byte gap
    // before offBits cuts it to 16.
    n = tableStart <= size ? std::min(n, (size - tableStart) / entry) : 0;
    if (n == 0) Fail("colour table missing");
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t* e = &f[tableStart + i * entry];
      pal[i] = Rgb(e[2], e[1], e[0]);
    }
  }

  const std::span<const uint8_t> data = f.subspan(offBits);
  Parsed parsed{h, pal, masks, rle, data};
  if (!rle) {
    const uint64_t bits = uint64_t(h.Width) * h.Bpp;
    // Rows pad to 4 bytes: a width of 3 at 24 bpp is 72 bits, so 12 bytes.
    parsed.Stride = (bits + 31) / 32 * 4;
    // The last row's padding may be missing.
    if (parsed.Stride * uint64_t(h.Rows - 1) + (bits + 7) / 8 > data.size())
      Fail("pixel data past end of file");
  } else {
    // An encoded run of two bytes paints at most 255 pixels, and nothing paints
    // more per byte: an image larger than that is mostly unfilled, and its size
    // is not worth the allocation the header asks for.
    const uint64_t fillable = uint64_t(data.size() / 2) * 255;
    // For example, 100 data bytes can fill at most 50 × 255 = 12750 pixels.
    if (uint64_t(h.Width * h.Rows) > fillable)
      Fail("RLE data of " + std::to_string(data.size()) + " bytes cannot fill " + std::to_string(h.Width) +
           " x " + std::to_string(h.Rows) + " pixels");
  }
  return parsed;
}

}  // namespace

Image Decode(std::span<const uint8_t> f) {
  const Parsed p = Parse(f);
  const Header& h = p.H;
  Image img;
  if (!p.Rle) {
    // Every pixel is overwritten by DecodeRow, because Parse checked that all rows are present.
    img.Pixels.resize(size_t(h.Width * h.Rows));
    for (int64_t y = 0; y < h.Rows; ++y)
      DecodeRow(p.StoredRow(y), h, p.Pal, p.M, img.Pixels.data() + y * h.Width);
  } else {
    // Zero, meaning black, stands for pixels the RLE stream skips.
    img.Pixels.assign(size_t(h.Width * h.Rows), 0);
    DecodeRle(p.Data, h, p.Pal, img);
  }
  img.Width = int(h.Width);
  img.Height = int(h.Rows);
  img.BitsPerPixel = int(h.Bpp);
  return img;
}

Info Probe(std::span<const uint8_t> f) {
  const Parsed p = Parse(f);
  return Info{int(p.H.Width), int(p.H.Rows), int(p.H.Bpp), p.Rle};
}

std::span<const uint8_t> DecodeRows(std::span<const uint8_t> f, int top, int count, uint32_t* out, int stride) {
  const Parsed p = Parse(f);
  if (p.Rle) Fail("RLE data decodes only whole");
  // The sum is formed in 64 bits so that a large top plus count cannot wrap.
  if (top < 0 || count < 0 || top + int64_t(count) > p.H.Rows) Fail("rows outside the image");
  for (int y = 0; y < count; ++y)
    DecodeRow(p.StoredRow(top + y), p.H, p.Pal, p.M, out + ptrdiff_t(y) * stride);
  // Without rows there are no bytes to return; the loop above did nothing.
  if (count == 0) return {};
  const uint8_t* first = p.StoredRow(top);
  const uint8_t* last = p.StoredRow(top + count - 1);
  // In a bottom-up file the last requested row lies lower in memory, hence min and max.
  const uint8_t* from = std::min(first, last);
  // The last stored row may lack its pad.
  const uint8_t* to = std::min(std::max(first, last) + p.Stride, f.data() + f.size());
  return {from, size_t(to - from)};
}

std::vector<uint8_t> Encode(const uint32_t* pixels, int width, int height, int stride, int bitsPerPixel) {
  // Zero or negative sizes give an empty vector rather than a fault.
  if (width <= 0 || height <= 0) return {};
  if (bitsPerPixel != 24 && bitsPerPixel != 32) Fail("can only write 24 or 32 bits per pixel");
  if (stride < width) Fail("row stride shorter than the width");
  const uint64_t rowBytes = (uint64_t(width) * bitsPerPixel + 31) / 32 * 4;
  const uint64_t imageSize = rowBytes * uint64_t(height);
  const uint64_t headers = FileHeaderSize + InfoHeaderSize;
  // The file size must fit the header's 32-bit size field.
  if (headers + imageSize > UINT32_MAX) Fail("image too large to write");

  std::vector<uint8_t> out;
  out.reserve(size_t(headers + imageSize));
  // PutHeaders appends the 54 header bytes, with no colour table.
  PutHeaders(out, width, height, bitsPerPixel, 0, PixelsPerMetre);
  // The zero fill leaves row padding, and the fourth byte of 32-bit pixels, at 0.
  out.resize(size_t(headers + imageSize), 0);
  uint8_t* o = out.data();

  const int bytesPerPixel = bitsPerPixel / 8;
  for (int y = 0; y < height; ++y) {
    // Output row 0 is stored first and is the picture's bottom row.
    const uint32_t* src = pixels + size_t(height - 1 - y) * size_t(stride);
    uint8_t* d = o + headers + rowBytes * uint64_t(y);
    for (int x = 0; x < width; ++x, d += bytesPerPixel) {
      const uint32_t c = src[x];
      // Written as B, G, R, the inverse of DecodeRow's 24-bit case.
      d[0] = uint8_t(c);
      d[1] = uint8_t(c >> 8);
      d[2] = uint8_t(c >> 16);
    }
  }
  return out;
}

void PutHeaders(std::vector<uint8_t>& out, int width, int height, int bitsPerPixel, uint32_t paletteEntries,
                int32_t pixelsPerMetre) {
  using byteorder::Put16;
  using byteorder::Put32;
  // The row size is the same 4-byte-aligned formula that Parse uses.
  const uint32_t rowBytes = uint32_t((int64_t(width) * bitsPerPixel + 31) / 32 * 4);
  const uint32_t imageSize = rowBytes * uint32_t(height);
  // Each colour-table entry takes 4 bytes in an information-header file.
  const uint32_t offBits = FileHeaderSize + InfoHeaderSize + 4 * paletteEntries;
  out.push_back('B');
  out.push_back('M');
  Put32(out, offBits + imageSize);
  // The two reserved 16-bit fields.
  Put32(out, 0);
  Put32(out, offBits);
  Put32(out, InfoHeaderSize);
  Put32(out, uint32_t(width));
  Put32(out, uint32_t(height));  // bottom-up
  Put16(out, 1);
  Put16(out, uint32_t(bitsPerPixel));
  Put32(out, BI_RGB);
  Put32(out, imageSize);
  Put32(out, uint32_t(pixelsPerMetre));
  Put32(out, uint32_t(pixelsPerMetre));
  // Zero colours used and important, meaning the full table for the depth.
  Put32(out, 0);
  Put32(out, 0);
}

}  // namespace bmp
