/*
 * Keeps an image list as two pixel strips, one for colour and one for the mask, laid out four
 * cells to a row: image i sits at column i % 4, row i / 4. Reset sizes the strips for the list's
 * room, Grow appends rows as Add takes images, and Add, AddMasked and ImagePixels move pixels
 * between bitmaps and cells. LoadFromBytes checks the header and both BMP images before it assigns
 * anything, then keeps the bytes it read. SaveToBytes returns those bytes until Changed clears
 * them; otherwise it builds the stream again from the strips.
 */
#include "ui/ImgList.h"

#include "ui/ByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ui/Bmp.h"

namespace {

// kFileHeader and kInfoHeader are the sizes of the BMP file header and of the smallest info header
// a strip may carry.
constexpr size_t kHeaderSize = 28;
constexpr size_t kFileHeader = 14, kInfoHeader = 40;
constexpr uint16_t kMagic = 0x4C49;  // "IL"
constexpr uint16_t kVersion = 0x0101;
constexpr uint16_t ILC_MASK = 0x0001;
constexpr int kInitialCapacity = 5;  // what a new list has room for: its growth step and one

[[noreturn]] void Fail(const std::string& what) {
  throw Exception("Image list: " + what);
}

using byteorder::Put16;
using byteorder::Put32;
using byteorder::U16;
using byteorder::U32;

// The BMP file image that starts at data[at]: its length worked out from its
// headers (as the image list reader does; the file size field is not trusted).
std::span<const uint8_t> TakeBmp(std::span<const uint8_t> data, size_t at, const char* what) {
  const std::string name = what;
  const std::span<const uint8_t> rest = data.subspan(at);
  if (rest.size() < kFileHeader + kInfoHeader) Fail(name + " bitmap is missing or cut short");
  if (rest[0] != 'B' || rest[1] != 'M') Fail(name + " bitmap does not start with \"BM\"");
  const uint32_t offBits = U32(&rest[10]);
  const uint32_t headerSize = U32(&rest[14]);
  // The info header may range from the 40-byte basic form up to 124 bytes; TakeBmp only reads
  // fields of the basic form.
  if (headerSize < kInfoHeader || headerSize > 124)
    Fail(name + " bitmap header size " + std::to_string(headerSize) + " is not valid");
  if (kFileHeader + headerSize > rest.size()) Fail(name + " bitmap header runs past the end of the data");
  const uint8_t* h = &rest[kFileHeader];
  const int64_t width = int32_t(U32(h + 4)), height = int32_t(U32(h + 8));
  const unsigned bpp = U16(h + 14);
  const uint32_t compression = U32(h + 16), colorsUsed = U32(h + 32);
  if (width < 1 || width > bmp::MaxDimension || height == 0 || height < -bmp::MaxDimension ||
      height > bmp::MaxDimension)
    Fail(name + " bitmap size " + std::to_string(width) + " x " + std::to_string(height) + " is not valid");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    Fail(name + " bitmap has " + std::to_string(bpp) + " bits per pixel");
  if (compression != 0) Fail(name + " bitmap is compressed (" + std::to_string(compression) + ")");
  // A palette is accepted only where it sits right after the header. At 8 bits or fewer, a colour
  // count of 0 means the full 1 << bpp entries; above 8 bits it means no palette.
  uint64_t palette = colorsUsed;
  if (bpp <= 8) {
    if (colorsUsed > (1u << bpp))
      Fail(name + " bitmap has a palette of " + std::to_string(colorsUsed) + " colours for " +
           std::to_string(bpp) + " bits per pixel");
    if (colorsUsed == 0) palette = 1u << bpp;
  } else if (colorsUsed > 256) {
    Fail(name + " bitmap has a palette of " + std::to_string(colorsUsed) + " colours");
  }
  const uint64_t pixelsAt = kFileHeader + headerSize + 4 * palette;
  if (offBits != pixelsAt)
    Fail(name + " bitmap's pixels are at " + std::to_string(offBits) + ", not right after its palette (" +
         std::to_string(pixelsAt) + ")");
  // Rows are padded to whole 32-bit words. Take a 64 x 32 strip at 32 bits: the stride is 256, the
  // pixels start at 54, and the length is 54 + 256 * 32 = 8246. The 1-bit mask of that size with
  // two palette entries has a stride of 8, pixels at 62, and a length of 62 + 8 * 32 = 318.
  const uint64_t stride = (uint64_t(width) * bpp + 31) / 32 * 4;
  // A negative height marks a top-down image, so only its magnitude counts toward the length.
  const uint64_t length = pixelsAt + stride * uint64_t(height < 0 ? -height : height);
  if (length > rest.size())
    Fail(name + " bitmap needs " + std::to_string(length) + " bytes, " + std::to_string(rest.size()) +
         " are left");
  // Only this image's own bytes are returned, so the caller finds the next part of the stream
  // right after them.
  return rest.first(size_t(length));
}

}  // namespace

P1_CLASS_INFO(TImageList, TComponent, &CreateComponent<C>, {
  Prop::Int<C>("Height", &C::Height, &C::SetHeight).Def(16),
  Prop::Int<C>("Width", &C::Width, &C::SetWidth).Def(16),
});

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner) {
  // A new list holds 16 x 16 images, matching the property defaults.
  Reset(16, 16);
}

TImageList::~TImageList() = default;

// Empties the list and puts every stored setting back to its default. With room for 5 images the
// strips are two rows, so 16 x 16 images give a 64 x 32 strip. The size is checked before anything
// is assigned, so a refused size leaves the list as it was.
void TImageList::Reset(int width, int height) {
  if (width < 1 || width > MaxDimension || height < 1 || height > MaxDimension)
    throw Exception("Image list: image size " + std::to_string(width) + " x " + std::to_string(height) +
                    " is outside 1.." + std::to_string(MaxDimension));
  FWidth = width;
  FHeight = height;
  FCount = 0;
  FCapacity = kInitialCapacity;
  FGrow = 4;
  FBkColor = 0xFFFFFFFF;
  FFlags = 0x00FF;
  FOverlays = {-1, -1, -1, -1};
  FColor.assign(size_t(StripWidth()) * size_t(StripHeight()), 0);
  FMask.assign(FColor.size(), 0);
  // Dropping the kept stream bytes makes the next save build its output from the strips.
  Changed();
}

void TImageList::SetWidth(int value) {
  // Setting the current size again keeps the images; any other size empties the list through
  // Reset.
  if (value != FWidth) Reset(value, FHeight);
}

void TImageList::SetHeight(int value) {
  if (value != FHeight) Reset(FWidth, value);
}

void TImageList::Clear() {
  Reset(FWidth, FHeight);
}

void TImageList::Grow(int more) {
  // Like the common controls: once the images reach the room there is, make room
  // for them and one growth step more.
  if (FCount + more < FCapacity) return;
  // Example: a new list (room 5, step 4) holds 5 images and gets 1 more. 6 is not below 5, so room
  // becomes 5 + 1 + 4 = 10, which needs three rows. A step of 0 or less still grows the room by 1.
  const int64_t capacity = int64_t(FCount) + more + std::max(FGrow, 1);
  // The cap of 32767 keeps counts within the signed 16-bit fields the stream is read with.
  if (capacity > 32767 || RowsFor(int(capacity)) * int64_t(FHeight) > bmp::MaxDimension)
    throw Exception("Image list: no room for " + std::to_string(int64_t(FCount) + more) + " images of " +
                    std::to_string(FWidth) + " x " + std::to_string(FHeight));
  FCapacity = int(capacity);
  // Rows are appended at the bottom; cells keep their places.
  FColor.resize(size_t(StripWidth()) * size_t(StripHeight()), 0);
  FMask.resize(FColor.size(), 0);
}

int TImageList::Add(const TBitmap* image, const TBitmap* mask) {
  if (!image) return -1;
  // Takes one image per FWidth columns of the bitmap. A 40-pixel-wide bitmap with 16-pixel images
  // adds two and drops the last 8 columns; a bitmap narrower than one image adds none.
  const int n = image->Width() / FWidth;
  if (n == 0) return -1;
  // Grow runs first because it may resize both strips; the new cells start at the current count.
  Grow(n);
  const int first = FCount;
  const int sw = StripWidth();
  for (int i = 0; i < n; ++i) {
    const int cell = first + i;
    const int cx = (cell % Columns) * FWidth, cy = (cell / Columns) * FHeight;
    for (int y = 0; y < FHeight; ++y) {
      const size_t at = size_t(cy + y) * size_t(sw) + size_t(cx);
      for (int x = 0; x < FWidth; ++x) {
        const int sx = i * FWidth + x;
        // Pixels the bitmap doesn't have are transparent black.
        const bool inside = y < image->Height();
        // Parts of the image that the mask bitmap doesn't cover stay opaque, and any mask pixel
        // that isn't black marks transparency.
        const bool inMask = mask && sx < mask->Width() && y < mask->Height();
        // Only the low 24 bits of colour are stored, so the bitmap's alpha is dropped.
        FColor[at + size_t(x)] = inside ? image->ScanLine(y)[sx] & 0xFFFFFF : 0;
        FMask[at + size_t(x)] = !inside || (inMask && (mask->ScanLine(y)[sx] & 0xFFFFFF) != 0);
      }
    }
  }
  FCount += n;
  Changed();
  return first;
}

int TImageList::AddMasked(const TBitmap* image, TColor maskColor) {
  if (!image) return -1;
  TBitmap colour(image->Width(), image->Height()), mask(image->Width(), image->Height());
  const uint32_t key = ColorToPixel(maskColor);
  for (int y = 0; y < image->Height(); ++y) {
    const uint32_t* src = image->ScanLine(y);
    uint32_t* c = colour.ScanLine(y);
    uint32_t* m = mask.ScanLine(y);
    for (int x = 0; x < image->Width(); ++x) {
      // Pixels are compared on their low 24 bits against the key. Matches become black in the
      // colour bitmap and white in the mask, which Add reads as transparent.
      const bool transparent = (src[x] & 0xFFFFFF) == key;
      c[x] = transparent ? 0 : src[x];
      m[x] = transparent ? 0xFFFFFF : 0;
    }
  }
  return Add(&colour, &mask);
}

std::vector<uint32_t> TImageList::ImagePixels(int index) const {
  if (index < 0 || index >= FCount) return {};
  std::vector<uint32_t> out(size_t(FWidth) * size_t(FHeight));
  const int cx = (index % Columns) * FWidth, cy = (index / Columns) * FHeight;
  // The mask is applied only while flag bit 0 is set; in an unmasked list every pixel comes out
  // opaque.
  const bool masked = FFlags & ILC_MASK;
  for (int y = 0; y < FHeight; ++y) {
    const size_t at = size_t(cy + y) * size_t(StripWidth()) + size_t(cx);
    for (int x = 0; x < FWidth; ++x) {
      const bool transparent = masked && FMask[at + size_t(x)];
      // Opaque pixels get alpha 0xFF over the stored 0x00RRGGBB; transparent pixels are all zero.
      out[size_t(y) * size_t(FWidth) + size_t(x)] = transparent ? 0 : 0xFF000000u | FColor[at + size_t(x)];
    }
  }
  return out;
}

void TImageList::GetIcon(int index, TIcon& icon) const {
  if (index < 0 || index >= FCount) {
    icon.Assign(nullptr);
    return;
  }
  icon.SetPixels(FWidth, FHeight, ImagePixels(index));
}

// ---------------------------------------------------------------------------
// The stream form

void TImageList::LoadFromBytes(std::span<const uint8_t> data) {
  if (data.size() < kHeaderSize)
    Fail("the data (" + std::to_string(data.size()) + " bytes) is too short for its " +
         std::to_string(kHeaderSize) + "-byte header");
  const uint8_t* h = data.data();
  const uint16_t magic = U16(h), version = U16(h + 2);
  // These fields are read as signed 16-bit values, so a field of 0x8000 or more comes out negative
  // and fails the checks below.
  const int count = int16_t(U16(h + 4)), capacity = int16_t(U16(h + 6)), grow = int16_t(U16(h + 8));
  const int cx = int16_t(U16(h + 10)), cy = int16_t(U16(h + 12));
  const uint32_t bkColor = U32(h + 14);
  const uint16_t flags = U16(h + 18);
  if (magic != kMagic) Fail("the data does not start with \"IL\"");
  if (version != kVersion) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", unsigned(version));
    Fail("version 0x" + std::string(hex) + " is not supported");
  }
  if (cx < 1 || cx > MaxDimension || cy < 1 || cy > MaxDimension)
    Fail("image size " + std::to_string(cx) + " x " + std::to_string(cy) + " is outside 1.." +
         std::to_string(MaxDimension));
  if (capacity < 1) Fail("room for " + std::to_string(capacity) + " images is not valid");
  if (count < 0 || count > capacity)
    Fail(std::to_string(count) + " images in use do not fit the room for " + std::to_string(capacity));
  // The strip size follows from the header alone: 16 x 16 images with room for 10 need a 64 x 48
  // strip.
  const int64_t stripWidth = int64_t(cx) * Columns, stripHeight = int64_t(RowsFor(capacity)) * cy;
  if (stripHeight > bmp::MaxDimension)
    Fail("room for " + std::to_string(capacity) + " images of " + std::to_string(cx) + " x " +
         std::to_string(cy) + " is too large");

  // Each strip must decode to exactly the size the header implies. Its byte length is returned so
  // the next part can be found right after it.
  const auto readStrip = [&](size_t at, const char* what) {
    const std::span<const uint8_t> file = TakeBmp(data, at, what);
    bmp::Image img = bmp::Decode(file);
    if (img.Width != stripWidth || img.Height != stripHeight)
      Fail(std::string(what) + " bitmap is " + std::to_string(img.Width) + " x " +
           std::to_string(img.Height) + ", the header asks for " + std::to_string(stripWidth) + " x " +
           std::to_string(stripHeight));
    return std::make_pair(file.size(), std::move(img.Pixels));
  };
  auto [colourLength, colour] = readStrip(kHeaderSize, "the colour");
  size_t end = kHeaderSize + colourLength;
  // Without the mask flag the mask stays all zero, which means fully opaque.
  std::vector<uint8_t> mask(colour.size(), 0);
  if (flags & ILC_MASK) {
    auto [maskLength, maskPixels] = readStrip(end, "the mask");
    end += maskLength;
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = (maskPixels[i] & 0xFFFFFF) != 0;
  }

  // Nothing is assigned until every check and decode above has passed, so a throw leaves the list
  // untouched.
  FWidth = cx;
  FHeight = cy;
  FCount = count;
  FCapacity = capacity;
  FGrow = grow;
  FBkColor = bkColor;
  FFlags = flags;
  // The four overlay indices fill bytes 20 to 27 of the header, read as signed 16-bit values.
  for (size_t i = 0; i < 4; ++i) FOverlays[i] = int16_t(U16(h + 20 + 2 * i));
  FColor = std::move(colour);
  FMask = std::move(mask);
  // Only the bytes up to the end of the last strip are kept, so data that follows the list is
  // never written back as part of it.
  FStream.assign(data.begin(), data.begin() + ptrdiff_t(end));
}

std::vector<uint8_t> TImageList::SaveToBytes() const {
  // An unchanged list that was read from a stream returns exactly the bytes read.
  if (!FStream.empty()) return FStream;
  std::vector<uint8_t> out;
  Put16(out, kMagic);
  Put16(out, kVersion);
  Put16(out, uint32_t(FCount));
  Put16(out, uint32_t(FCapacity));
  Put16(out, uint32_t(FGrow));
  Put16(out, uint32_t(FWidth));
  Put16(out, uint32_t(FHeight));
  Put32(out, FBkColor);
  Put16(out, FFlags);
  for (int16_t o : FOverlays) Put16(out, uint16_t(o));

  const int w = StripWidth(), h = StripHeight();
  std::vector<uint8_t> colour;
  bmp::PutHeaders(colour, w, h, 32, 0, 0);
  // BMP rows are stored bottom-up, so the strip's last row is written first.
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) Put32(colour, FColor[size_t(y) * size_t(w) + size_t(x)]);
  out.insert(out.end(), colour.begin(), colour.end());

  if (FFlags & ILC_MASK) {
    std::vector<uint8_t> mask;
  bmp::PutHeaders(mask, w, h, 1, 2, 0);
    Put32(mask, 0x000000);
    Put32(mask, 0xFFFFFF);
    // Mask rows hold 1 bit per pixel, leftmost pixel in the high bit, padded to 4 bytes. For x =
    // 10, bit 0x80 >> 2 = 0x20 of byte 1 is set. A set bit selects palette entry 1, white, meaning
    // transparent.
    const size_t stride = size_t((w + 31) / 32 * 4);
    for (int y = h - 1; y >= 0; --y) {
      const size_t row = mask.size();
      mask.resize(row + stride, 0);
      for (int x = 0; x < w; ++x)
        if (FMask[size_t(y) * size_t(w) + size_t(x)]) mask[row + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    }
    out.insert(out.end(), mask.begin(), mask.end());
  }
  return out;
}

void TImageList::LoadFromStream(TStream& stream) {
  // Every remaining byte is read because the list's length is known only after its headers are
  // parsed.
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Remaining()));
  const uint64_t start = stream.Position();
  stream.ReadBuffer(bytes.data(), bytes.size());
  LoadFromBytes(bytes);
  // Whatever follows the list stays for the next reader.
  stream.SetPosition(start + FStream.size());
}

void TImageList::SaveToStream(TStream& stream) const {
  const std::vector<uint8_t> bytes = SaveToBytes();
  stream.WriteBuffer(bytes.data(), bytes.size());
}

void TImageList::DefineProperties(TFiler& filer) {
  TComponent::DefineProperties(filer);
  // The binary property carries the stream form, and its last argument is true only while the list
  // holds images.
  filer.DefineBinaryProperty(
      "Bitmap", [this](TStream& s) { LoadFromStream(s); }, [this](TStream& s) { SaveToStream(s); },
      FCount > 0);
}
