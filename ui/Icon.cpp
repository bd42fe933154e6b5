/*
 * Reads and writes icon files: it parses the directory, checks each image's header, palette, pixel
 * rows and mask against its bytes, decodes the largest image into top-down 0xAARRGGBB pixels, and
 * encodes pixels back as a one-image file at 4 or 32 bits. TIcon holds the decoded pixels, plus
 * the loaded file's bytes when it came from a file. SaveToBytes returns those bytes unchanged, and
 * encodes only pixels set through SetPixels. LoadFromStream reads the directory first to learn how
 * many bytes the file spans, then hands them to LoadFromBytes. Draw skips fully transparent pixels
 * and blends partly transparent ones over the canvas.
 */
#include "ui/Icon.h"

#include "ui/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace ico {

// Sixteen colours as 0x00RRGGBB, indexed by position; Encode uses them as its 4-bit palette and
// picks 4 bits only when every opaque pixel matches one of them exactly.
const uint32_t kStandardPalette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                       0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

namespace {

// Byte sizes of the directory header, of one directory entry, and of the info header that begins
// every image Examine accepts.
constexpr size_t kDirHeader = 6, kDirEntry = 16, kInfoHeader = 40;
// An image that starts with these bytes is PNG-compressed, which Examine rejects.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Gives every directory and layout failure the same "Icon: " prefix.
[[noreturn]] void Fail(const std::string& what) {
  throw Exception("Icon: " + what);
}

using byteorder::Put16;
using byteorder::Put32;
using byteorder::U16;
using byteorder::U32;
using byteorder::I32;

// Row bytes padded to a multiple of four: width 5 at 4 bpp is 20 bits, (20 + 31) / 32 * 4 = 4
// bytes; width 33 at 1 bpp is (33 + 31) / 32 * 4 = 8. The 64-bit width keeps width * bpp from
// overflowing.
size_t Stride(int64_t width, int bpp) {
  return size_t((width * bpp + 31) / 32 * 4);
}

// One image's byte range within the file.
struct Entry {
  size_t Offset = 0, Size = 0;
};

// The directory, every entry checked to lie inside `data` and outside the directory.
std::vector<Entry> ReadDirectory(std::span<const uint8_t> data) {
  if (data.size() < kDirHeader) Fail("the data is too short for an icon directory");
  // Only a reserved field of 0 and type 1 are accepted; any other type is rejected.
  const uint16_t reserved = U16(data.data()), type = U16(data.data() + 2), count = U16(data.data() + 4);
  if (reserved != 0 || type != 1)
    Fail("not an icon file (reserved " + std::to_string(reserved) + ", type " + std::to_string(type) + ")");
  if (count == 0) Fail("the directory lists no images");
  // count is at most 65535, so this stays small and cannot overflow.
  const size_t dirEnd = kDirHeader + kDirEntry * count;
  if (dirEnd > data.size())
    Fail("a directory of " + std::to_string(count) + " entries runs past the end of the data (" +
         std::to_string(data.size()) + " bytes)");
  std::vector<Entry> entries(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = data.data() + kDirHeader + kDirEntry * i;
    // Widened to 64 bits so that offset + size below cannot wrap around.
    const uint64_t size = U32(e + 8), offset = U32(e + 12);
    if (offset < dirEnd)
      Fail("image " + std::to_string(i) + " starts at " + std::to_string(offset) + ", inside the directory");
    if (size == 0) Fail("image " + std::to_string(i) + " is empty");
    if (offset + size > data.size())
      Fail("image " + std::to_string(i) + " (" + std::to_string(size) + " bytes at " +
           std::to_string(offset) + ") runs past the end of the data (" + std::to_string(data.size()) +
           " bytes)");
    entries[i] = Entry{size_t(offset), size_t(size)};
  }
  return entries;
}

bool IsPng(std::span<const uint8_t> e) {
  return e.size() >= sizeof kPngSignature && std::memcmp(e.data(), kPngSignature, sizeof kPngSignature) == 0;
}

// Everything about one image, checked against its bytes; pixels not yet decoded.
struct Layout {
  // Offsets in Layout are relative to the start of the image, not of the file.
  int Width = 0, Height = 0, Bpp = 0;
  size_t PaletteAt = 0, PaletteEntries = 0;
  size_t XorAt = 0, XorStride = 0, AndAt = 0, AndStride = 0;
};

Layout Examine(std::span<const uint8_t> e, size_t index) {
  const std::string which = "image " + std::to_string(index) + ": ";
  if (IsPng(e)) Fail(which + "PNG-compressed images are not supported");
  if (e.size() < kInfoHeader) Fail(which + std::to_string(e.size()) + " bytes are too few for its header");
  const uint32_t headerSize = U32(e.data());
  if (headerSize < kInfoHeader || headerSize > e.size())
    Fail(which + "header size " + std::to_string(headerSize) + " is not valid");
  // The header height counts both the colour rows and the mask rows, which is why it must be even
  // and is halved.
  const int32_t width = I32(e.data() + 4), height2 = I32(e.data() + 8);
  const uint16_t bpp = U16(e.data() + 14);
  const uint32_t compression = U32(e.data() + 16), colorsUsed = U32(e.data() + 32);
  if (width < 1 || width > TIcon::MaxDimension)
    Fail(which + "width " + std::to_string(width) + " is outside 1.." + std::to_string(TIcon::MaxDimension));
  if (height2 < 2 || height2 % 2 != 0 || height2 / 2 > TIcon::MaxDimension)
    Fail(which + "height " + std::to_string(height2) + " is not twice a height in 1.." +
         std::to_string(TIcon::MaxDimension));
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
    Fail(which + std::to_string(bpp) + " bits per pixel are not supported");
  if (compression != 0) Fail(which + "compression " + std::to_string(compression) + " is not supported");
  Layout l;
  l.Width = width;
  l.Height = height2 / 2;
  l.Bpp = bpp;
  // A colorsUsed of 0 means the full palette: 4 bpp with 0 gives 16 entries, or 64 bytes.
  if (bpp <= 8) {
    const uint32_t full = 1u << bpp;
    if (colorsUsed > full)
      Fail(which + "a palette of " + std::to_string(colorsUsed) + " colours for " + std::to_string(bpp) +
           " bits per pixel");
    l.PaletteEntries = colorsUsed ? colorsUsed : full;
  } else if (colorsUsed > 256) {
    Fail(which + "a palette of " + std::to_string(colorsUsed) + " colours");
  }
  // A palette of a direct-colour image is only a hint for old displays: skipped.
  const size_t skipped = bpp <= 8 ? 0 : colorsUsed;
  l.PaletteAt = headerSize;
  // Computed in 64 bits so that a huge header size cannot wrap the bound check.
  const uint64_t paletteEnd = uint64_t(headerSize) + 4 * uint64_t(l.PaletteEntries + skipped);
  if (paletteEnd > e.size()) Fail(which + "the palette runs past the end of the image");
  l.XorAt = size_t(paletteEnd);
  l.XorStride = Stride(width, bpp);
  l.AndStride = Stride(width, 1);
  // The mask follows the colour rows. For 32x32 at 4 bpp: header 40, palette 64, XorAt 104,
  // XorStride 16, AndAt 104 + 512 = 616, AndStride 4, end 744.
  l.AndAt = l.XorAt + l.XorStride * size_t(l.Height);
  const uint64_t end = uint64_t(l.AndAt) + uint64_t(l.AndStride) * uint64_t(l.Height);
  if (end > e.size())
    Fail(which + "the pixels and mask need " + std::to_string(end) + " bytes, the image has " +
         std::to_string(e.size()));
  return l;
}

Image DecodeImage(std::span<const uint8_t> e, const Layout& l) {
  Image img;
  img.Width = l.Width;
  img.Height = l.Height;
  img.BitsPerPixel = l.Bpp;
  // Zero-filled, so every pixel starts fully transparent and black.
  img.Pixels.assign(size_t(l.Width) * size_t(l.Height), 0);
  std::array<uint32_t, 256> palette{};  // indices past the file's palette stay black
  for (size_t i = 0; i < l.PaletteEntries; ++i) {
    const uint8_t* q = e.data() + l.PaletteAt + 4 * i;
    // File palette entries are blue, green, red, unused; stored here as 0x00RRGGBB.
    palette[i] = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
  }
  bool anyAlpha = false;
  for (int y = 0; y < l.Height; ++y) {
    const uint8_t* src = e.data() + l.XorAt + l.XorStride * size_t(l.Height - 1 - y);  // rows bottom-up
    uint32_t* out = img.Pixels.data() + size_t(y) * size_t(l.Width);
    for (int x = 0; x < l.Width; ++x) {
      switch (l.Bpp) {
        case 32: {
          const uint8_t* p = src + 4 * x;
          // File bytes blue, green, red, alpha become 0xAARRGGBB.
          out[x] = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
          anyAlpha |= p[3] != 0;
          break;
        }
        case 24: {
          const uint8_t* p = src + 3 * x;
          // Alpha stays 0 here; the mask pass below sets it.
          out[x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
          break;
        }
        default: {
          // Covers 1, 4 and 8 bpp, packed most significant bits first. At 4 bpp, x = 3 gives bit
          // 12, byte 1, shift 8 - 4 - 4 = 0, so the low nibble. At 1 bpp, x = 9 gives byte 1,
          // shift 6.
          const unsigned bit = unsigned(x) * unsigned(l.Bpp);
          const unsigned shift = 8 - unsigned(l.Bpp) - (bit & 7);
          out[x] = palette[(src[bit >> 3] >> shift) & ((1u << l.Bpp) - 1)];
        }
      }
    }
  }
  // A 32-bit image with an alpha channel carries its own transparency; every
  // other image takes it from the mask (a set bit is transparent).
  if (anyAlpha) {
    // A pixel nobody sees has no colour: every transparent pixel reads as 0.
    for (uint32_t& px : img.Pixels)
      if ((px >> 24) == 0) px = 0;
    // The mask is ignored for this image.
    return img;
  }
  // A 32-bit image whose alpha bytes are all zero also comes here, so the mask decides its
  // transparency.
  for (int y = 0; y < l.Height; ++y) {
    const uint8_t* mask = e.data() + l.AndAt + l.AndStride * size_t(l.Height - 1 - y);
    uint32_t* out = img.Pixels.data() + size_t(y) * size_t(l.Width);
    for (int x = 0; x < l.Width; ++x) {
      const bool transparent = (mask[x >> 3] >> (7 - (x & 7))) & 1;
      // Opaque pixels get alpha 0xFF; transparent ones become 0, colour included.
      out[x] = transparent ? 0 : (out[x] & 0xFFFFFF) | 0xFF000000u;
    }
  }
  return img;
}

// Exact match only; -1 when the colour is not one of the sixteen.
int StandardIndex(uint32_t rgb) {
  for (int i = 0; i < 16; ++i)
    if (kStandardPalette[i] == rgb) return i;
  return -1;
}

}  // namespace

// The end of the farthest image, so bytes past it are not part of the file. An image of 744 bytes
// at offset 22 gives 766. Throws for a bad directory.
size_t FileLength(std::span<const uint8_t> data) {
  size_t end = 0;
  for (const Entry& e : ReadDirectory(data)) end = std::max(end, e.Offset + e.Size);
  return end;
}

// For example, a 16x16 32-bit image and a 32x32 4-bit one give the 32x32 image, since its area is
// 1024 against 256.
Image Decode(std::span<const uint8_t> file) {
  const std::vector<Entry> entries = ReadDirectory(file);
  // The largest image, the deepest among equals, the first among those. Every
  // entry must be readable: a file with a broken image is a broken file.
  size_t best = 0;
  Layout bestLayout;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Every entry is examined, not just the one chosen, so one bad image makes Decode throw.
    const Layout l = Examine(file.subspan(entries[i].Offset, entries[i].Size), i);
    const int64_t area = int64_t(l.Width) * l.Height,
                  bestArea = int64_t(bestLayout.Width) * bestLayout.Height;
    // The first entry seeds the choice; later ones replace it only when strictly larger or deeper.
    if (i == 0 || area > bestArea || (area == bestArea && l.Bpp > bestLayout.Bpp)) {
      best = i;
      bestLayout = l;
    }
  }
  return DecodeImage(file.subspan(entries[best].Offset, entries[best].Size), bestLayout);
}

std::vector<uint8_t> Encode(int width, int height, std::span<const uint32_t> argb) {
  if (width < 1 || height < 1 || width > TIcon::MaxDimension || height > TIcon::MaxDimension)
    throw Exception("Icon: size " + std::to_string(width) + " x " + std::to_string(height) +
                    " is outside 1.." + std::to_string(TIcon::MaxDimension));
  const size_t n = size_t(width) * size_t(height);
  if (argb.size() < n) throw Exception("Icon: fewer pixels than its size needs");
  // Four bits do when every pixel is either transparent or opaque in a standard colour.
  const bool fourBit = std::all_of(argb.begin(), argb.begin() + ptrdiff_t(n), [](uint32_t p) {
    const uint32_t a = p >> 24;
    return a == 0 || (a == 0xFF && StandardIndex(p & 0xFFFFFF) >= 0);
  });
  const int bpp = fourBit ? 4 : 32;
  const size_t paletteBytes = fourBit ? 16 * 4 : 0;
  const size_t xorStride = Stride(width, bpp), andStride = Stride(width, 1);
  // For 32x32 at 4 bpp: 40 + 64 + (16 + 4) * 32 = 744 bytes.
  const size_t imageBytes = kInfoHeader + paletteBytes + (xorStride + andStride) * size_t(height);

  std::vector<uint8_t> out;
  out.reserve(kDirHeader + kDirEntry + imageBytes);
  // Directory header: reserved 0, type 1, one image.
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  // 256 is written as 0.
  out.push_back(uint8_t(width & 0xFF));  // 256 is written as 0
  out.push_back(uint8_t(height & 0xFF));
  out.push_back(uint8_t(fourBit ? 4 : 0));  // our own icons have always said 4 here
  out.push_back(0);
  // Planes, then bits per pixel, image size, and the image's offset, which is just past the
  // 22-byte directory.
  Put16(out, 1);
  Put16(out, uint32_t(bpp));
  Put32(out, uint32_t(imageBytes));
  Put32(out, uint32_t(kDirHeader + kDirEntry));

  Put32(out, kInfoHeader);
  Put32(out, uint32_t(width));
  // Doubled because the rows hold both the colour data and the mask, as Examine expects.
  Put32(out, uint32_t(2 * height));
  Put16(out, 1);
  Put16(out, uint32_t(bpp));
  Put32(out, 0);  // BI_RGB
  Put32(out, uint32_t(imageBytes - kInfoHeader - paletteBytes));
  // Resolution and colour counts are zero; Examine reads a colorsUsed of 0 as the full 16-entry
  // palette.
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  if (fourBit)
    for (uint32_t c : kStandardPalette) Put32(out, c);  // B, G, R, 0 in file order

  // Rows are written bottom-up, as DecodeImage reads them.
  for (int y = height - 1; y >= 0; --y) {
    const uint32_t* row = argb.data() + size_t(y) * size_t(width);
    const size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      if (fourBit) {
        // Transparent pixels take index 0, and the mask hides them. In 4-bit mode every opaque
        // pixel has a standard index, so -1 never reaches here.
        const int index = (p >> 24) ? StandardIndex(p & 0xFFFFFF) : 0;
        // An even x starts a new byte with its index in the high nibble; the odd x after it fills
        // the low nibble.
        if (x % 2 == 0)
          out.push_back(uint8_t(index << 4));
        else
          out.back() |= uint8_t(index);
      } else {
        // The whole value, alpha included, so partial transparency survives.
        Put32(out, p);
      }
    }
    // Pads the row to its stride; with an odd width the last low nibble stays 0.
    out.resize(start + xorStride, 0);
  }
  for (int y = height - 1; y >= 0; --y) {
    const uint32_t* row = argb.data() + size_t(y) * size_t(width);
    const size_t start = out.size();
    // Each mask row starts all zero (opaque), and a bit is set for each transparent pixel; 32-bit
    // images get a mask too.
    out.resize(start + andStride, 0);
    for (int x = 0; x < width; ++x)
      if ((row[x] >> 24) == 0) out[start + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
  }
  return out;
}

}  // namespace ico

// ---------------------------------------------------------------------------
// TIcon

P1_CLASS_INFO(TIcon, TGraphic);

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

void TIcon::Assign(TPersistent* source) {
  if (!source) {
    // Clearing an icon that is already empty and has no file raises no change.
    if (Empty() && FFile.empty()) return;
    FFile.clear();
    FPixels.clear();
    FWidth = FHeight = FBitsPerPixel = 0;
    Changed();
    return;
  }
  // Copies the file bytes and pixels together; a source of another class goes to TGraphic::Assign.
  if (!AssignFields(source, &TIcon::FFile, &TIcon::FPixels, &TIcon::FWidth, &TIcon::FHeight,
                    &TIcon::FBitsPerPixel))
    TGraphic::Assign(source);
}

// An icon's size comes only from a loaded file or from SetPixels.
void TIcon::SetWidth(int) {
  throw Exception("Cannot change the size of an icon");
}
void TIcon::SetHeight(int) {
  throw Exception("Cannot change the size of an icon");
}

void TIcon::LoadFromBytes(std::span<const uint8_t> file) {
  // Only the bytes the directory covers are kept, so trailing data is dropped.
  const size_t length = ico::FileLength(file);
  // Decoding comes before any field is set, so if it throws the icon is left as it was.
  ico::Image img = ico::Decode(file.first(length));
  FFile.assign(file.begin(), file.begin() + ptrdiff_t(length));
  FWidth = img.Width;
  FHeight = img.Height;
  FBitsPerPixel = img.BitsPerPixel;
  FPixels = std::move(img.Pixels);
  Changed();
}

void TIcon::LoadFromStream(TStream& stream) {
  // The directory says how long the file is: read it, then the images it lists.
  const uint64_t available = stream.Remaining();
  std::vector<uint8_t> bytes(6);
  if (available < bytes.size()) throw Exception("Icon: the data is too short for an icon directory");
  stream.ReadBuffer(bytes.data(), bytes.size());
  // The little-endian image count. A count of 0 passes here, but ReadDirectory rejects it later.
  const size_t count = size_t(bytes[4] | bytes[5] << 8);
  const uint64_t dirEnd = 6 + 16 * uint64_t(count);
  if (dirEnd > available)
    throw Exception("Icon: a directory of " + std::to_string(count) +
                    " entries runs past the end of the data (" + std::to_string(available) + " bytes)");
  bytes.resize(size_t(dirEnd));
  stream.ReadBuffer(bytes.data() + 6, bytes.size() - 6);
  uint64_t end = dirEnd;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = bytes.data() + 6 + 16 * i;
    const uint64_t size =
        uint64_t(e[8]) | uint64_t(e[9]) << 8 | uint64_t(e[10]) << 16 | uint64_t(e[11]) << 24;
    const uint64_t offset =
        uint64_t(e[12]) | uint64_t(e[13]) << 8 | uint64_t(e[14]) << 16 | uint64_t(e[15]) << 24;
    // Two 32-bit values summed in 64 bits cannot overflow.
    end = std::max(end, offset + size);
  }
  // Checked before reading the images, so a short stream fails without consuming them. On success
  // the stream ends up just past the last image byte.
  if (end > available)
    throw Exception("Icon: its images need " + std::to_string(end) + " bytes, the data has " +
                    std::to_string(available));
  bytes.resize(size_t(end));
  stream.ReadBuffer(bytes.data() + dirEnd, bytes.size() - size_t(dirEnd));
  LoadFromBytes(bytes);
}

void TIcon::SaveToStream(TStream& stream) {
  const std::vector<uint8_t> bytes = SaveToBytes();
  stream.WriteBuffer(bytes.data(), bytes.size());
}

std::vector<uint8_t> TIcon::SaveToBytes() const {
  // A loaded file is returned byte for byte, with all of its images. Pixels set through SetPixels
  // have no file and are encoded instead.
  if (!FFile.empty()) return FFile;
  if (Empty()) return {};
  return ico::Encode(FWidth, FHeight, FPixels);
}

void TIcon::DefineProperties(TFiler& filer) {
  // Written only when the icon has pixels.
  filer.DefineBinaryProperty(
      "Data", [this](TStream& s) { LoadFromStream(s); }, [this](TStream& s) { SaveToStream(s); }, !Empty());
}

void TIcon::SetPixels(int width, int height, std::span<const uint32_t> argb) {
  if (width < 1 || height < 1 || width > MaxDimension || height > MaxDimension)
    throw Exception("Icon: size " + std::to_string(width) + " x " + std::to_string(height) +
                    " is outside 1.." + std::to_string(MaxDimension));
  const size_t n = size_t(width) * size_t(height);
  if (argb.size() < n) throw Exception("Icon: fewer pixels than its size needs");
  // Only the first width * height pixels are kept; a BitsPerPixel of 0 shows the pixels came from
  // no file.
  FPixels.assign(argb.begin(), argb.begin() + ptrdiff_t(n));
  FWidth = width;
  FHeight = height;
  FBitsPerPixel = 0;
  FFile.clear();
  Changed();
}

// Points into FPixels, so loading, SetPixels or Assign can move what it views.
os::PixelView TIcon::Handle() const {
  if (Empty()) return {};
  return os::PixelView{FPixels.data(), FWidth, FHeight, FWidth};
}

// Nearest-neighbour scaling: a 32-wide icon rendered 48 wide maps x = 47 to 47 * 32 / 48 = 31.
std::vector<uint32_t> TIcon::Render(int width, int height) const {
  if (Empty() || width < 1 || height < 1) return {};
  if (width > 4 * MaxDimension || height > 4 * MaxDimension)
    throw Exception("Icon: rendering size " + std::to_string(width) + " x " + std::to_string(height) +
                    " is too large");
  std::vector<uint32_t> out(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    const int sy = int(int64_t(y) * FHeight / height);
    for (int x = 0; x < width; ++x) {
      const int sx = int(int64_t(x) * FWidth / width);
      out[size_t(y) * size_t(width) + size_t(x)] = FPixels[size_t(sy) * size_t(FWidth) + size_t(sx)];
    }
  }
  return out;
}

void TIcon::Draw(TCanvas& canvas, const TRect& dest) {
  // Drawn at dest's top-left, cut to dest's size; the canvas clips the rest.
  const int w = std::min(FWidth, dest.Width()), h = std::min(FHeight, dest.Height());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = FPixels[size_t(y) * size_t(FWidth) + size_t(x)];
      const uint32_t a = p >> 24;
      if (a == 0) continue;
      const int cx = dest.Left + x, cy = dest.Top + y;
      uint32_t out = p & 0xFFFFFF;
      // Partly transparent pixels are blended per channel with what lies beneath. For a = 128,
      // source 255 and base 0: (32640 + 127) / 255 = 128.
      if (a < 255) {
        const TColor under = canvas.Pixels(cx, cy);
        // Pixels outside the canvas's bitmap or clip cannot be blended and are skipped.
        if (under == CLR_INVALID) continue;
        const uint32_t d = ColorToPixel(under);
        out = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
          const uint32_t s = (p >> shift) & 0xFF, b = (d >> shift) & 0xFF;
          out |= ((s * a + b * (255 - a) + 127) / 255) << shift;
        }
      }
      // out is 0x00RRGGBB, so it is turned back into a TColor for SetPixel.
      canvas.SetPixel(cx, cy, PixelToColor(out));
    }
}
