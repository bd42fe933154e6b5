// TGraphic and TBitmap: pictures kept as 32-bit pixels, loaded and saved as BMP files.
#include "ui/Graphics.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/Bmp.h"

// ---------------------------------------------------------------------------
// TGraphic

P1_CLASS_INFO(TGraphicsObject, TPersistent);
P1_CLASS_INFO(TGraphic, TGraphicsObject);

// The whole file is read into memory first. Only a failure while decoding is caught and rethrown
// as EReadError with the path in front; a failure to read the file itself passes out unchanged.
void TGraphic::LoadFromFile(const std::string& path) {
  TMemoryStream stream;
  stream.LoadFromFile(path);
  try {
    LoadFromStream(stream);
  } catch (const Exception& e) {
    throw EReadError(path + ": " + e.Message());
  }
}

void TGraphic::SaveToFile(const std::string& path) {
  TMemoryStream stream;
  SaveToStream(stream);
  stream.SaveToFile(path);
}

// The "Data" property holds the encoded image behind an int32 byte count. The final argument
// writes it only when the graphic is not empty.
void TGraphic::DefineProperties(TFiler& filer) {
  filer.DefineBinaryProperty(
      "Data",
      [this](TStream& s) {
        const int32_t size = s.ReadInt32();
        // The count is checked before anything is allocated, so a damaged block cannot ask for a
        // huge buffer. For example, a count of 1000 with 200 bytes left throws.
        if (size < 0 || uint64_t(size) > s.Remaining())
          throw EReadError("Graphic data past end of its block");
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        s.ReadBuffer(bytes.data(), bytes.size());
        TMemoryStream image(std::move(bytes));
        LoadFromStream(image);
      },
      [this](TStream& s) {
        TMemoryStream image;
        SaveToStream(image);
        s.WriteInt32(static_cast<int32_t>(image.Size()));
        s.WriteBuffer(image.Bytes().data(), image.Bytes().size());
      },
      !Empty());
}

// ---------------------------------------------------------------------------
// TBitmap

P1_CLASS_INFO(TBitmap, TGraphic);

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height) {
  SetSize(width, height);
}

TBitmap::~TBitmap() = default;

void TBitmap::ScanLineError(int y) const {
  throw Exception("Scan line " + std::to_string(y) + " out of range (bitmap height " +
                  std::to_string(FHeight) + ")");
}

// The bounds are checked before the early return, so a bad size throws even when it matches the
// current one.
void TBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0) throw Exception("Bitmap size cannot be negative");
  if (width > bmp::MaxDimension || height > bmp::MaxDimension || int64_t(width) * height > bmp::MaxPixels)
    throw Exception("Bitmap too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  if (width == FWidth && height == FHeight) return;
  // New pixels start as 0xFFFFFF, and the overlapping top-left part of the old image is kept.
  // Resizing 4x3 to 2x5 copies 2 columns of the 3 old rows; rows 3 and 4 keep the fill.
  std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xFFFFFF);
  const int w = std::min(width, FWidth), h = std::min(height, FHeight);
  const uint32_t* old = Data();
  for (int y = 0; y < h; ++y)
    std::copy_n(old + size_t(y) * size_t(FWidth), w, pixels.data() + size_t(y) * size_t(width));
  FPixels = std::move(pixels);
  FWidth = width;
  FHeight = height;
  Changed();
}

TCanvas* TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(this);
  return FCanvas.get();
}

// A bitmap source is copied as live pixels: its store and encoded view are dropped, so the copy is
// never dormant. Assigning itself does nothing, and a null source empties the bitmap.
void TBitmap::Assign(TPersistent* source) {
  if (auto* b = dynamic_cast<TBitmap*>(source)) {
    if (b == this) return;
    const uint32_t* from = b->Data();
    FStored.reset();
    FEncoded = {};
    FPixels.assign(from, from + b->FPixels.size());
    FWidth = b->FWidth;
    FHeight = b->FHeight;
    FPixelFormat = b->FPixelFormat;
    Changed();
    return;
  }
  if (!source) {
    SetSize(0, 0);
    return;
  }
  TGraphic::Assign(source);
}

void TBitmap::LoadFromBytes(std::span<const uint8_t> file) {
  if (file.empty()) {
    SetSize(0, 0);
    return;
  }
  bmp::Image img = bmp::Decode(file);
  FStored.reset();
  FEncoded = {};
  FPixels = std::move(img.Pixels);
  FWidth = img.Width;
  FHeight = img.Height;
  // Every depth other than 32 bits per pixel is recorded as pf24bit, which is what SaveToBytes
  // writes back.
  FPixelFormat = img.BitsPerPixel == 32 ? pf32bit : pf24bit;
  Changed();
}

std::vector<uint8_t> TBitmap::SaveToBytes() const {
  return bmp::Encode(Data(), FWidth, FHeight, FWidth, FPixelFormat == pf32bit ? 32 : 24);
}

// The size is checked before anything is copied. When the stream can show all its remaining bytes
// at once, they are decoded in place and skipped afterwards. Otherwise they are copied into a
// buffer first. On either path, a throwing decoder leaves the position where it was.
template <class F>
void TBitmap::WithFileBytes(TStream& stream, F load) {
  // The budget of the decoder, plus headers and a full 256-colour table.
  constexpr uint64_t kMaxFile = uint64_t(bmp::MaxPixels) * 4 + 4096;
  const uint64_t size = stream.Remaining();
  if (size > kMaxFile) throw Exception("BMP: file too large");
  if (const std::span<const uint8_t> view = stream.Unread(); view.size() == size) {
    load(view);
    stream.SetPosition(stream.Position() + size);
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  stream.ReadBuffer(bytes.data(), bytes.size());
  load(std::span<const uint8_t>(bytes));
}

void TBitmap::LoadFromStream(TStream& stream) {
  WithFileBytes(stream, [this](std::span<const uint8_t> file) { LoadFromBytes(file); });
}

// When the stream's bytes last and it shows them whole, a non-RLE file keeps only a view of those
// bytes. Rows are then decoded from it on demand by ReadDormant. Every other case goes through
// LoadDormantFromBytes.
void TBitmap::LoadDormant(TStream& stream) {
  const std::span<const uint8_t> kept = stream.Unread();
  if (stream.Lasting() && !kept.empty() && kept.size() == stream.Remaining()) {
    const bmp::Info info = bmp::Probe(kept);
    if (!info.Rle) {
      stream.SetPosition(stream.Position() + kept.size());
      KeepDormant(nullptr, kept, info.Width, info.Height, info.BitsPerPixel);
      return;
    }
  }
  WithFileBytes(stream, [this](std::span<const uint8_t> file) { LoadDormantFromBytes(file); });
}

// Pixels move into the platform's store in bands of at most 32 rows, so the whole image is never
// decoded at once. A height of 70 gives bands of 32, 32 and 6 rows.
void TBitmap::LoadDormantFromBytes(std::span<const uint8_t> file) {
  if (file.empty()) {
    SetSize(0, 0);
    return;
  }
  const bmp::Info info = bmp::Probe(file);
  std::unique_ptr<os::StoredImage> stored =
      info.Rle ? nullptr : os::CurrentPlatform().StoreImage(info.Width, info.Height);
  // This fallback decodes the whole image and then tries Dormant; if no store is given there
  // either, the pixels simply stay live.
  if (!stored) {  // RLE decodes only whole; or the platform keeps no pixels for us
    LoadFromBytes(file);
    Dormant();
    return;
  }
  constexpr int kBandRows = 32;
  const int rows = std::min(info.Height, kBandRows);
  std::vector<uint32_t> band(size_t(info.Width) * size_t(rows));
  for (int top = 0; top < info.Height; top += rows) {
    const int n = std::min(rows, info.Height - top);
    const std::span<const uint8_t> read = bmp::DecodeRows(file, top, n, band.data(), info.Width);
    stored->Write(os::PixelView{band.data(), info.Width, n, info.Width}, os::Point{0, top});
    // Rows once read are not read again: a file the program carries gives their pages
    // back now, so the whole file is never resident at once.
    os::CurrentPlatform().ReleasePages(read);
  }
  KeepDormant(std::move(stored), {}, info.Width, info.Height, info.BitsPerPixel);
}

// Either a store or an encoded view carries the pixels from now on. The rest of this class tests
// FStored first and otherwise decodes FEncoded.
void TBitmap::KeepDormant(std::unique_ptr<os::StoredImage> stored, std::span<const uint8_t> encoded, int width,
                          int height, int bitsPerPixel) {
  FStored = std::move(stored);
  FEncoded = encoded;
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint32_t>().swap(FPixels);
  FWidth = width;
  FHeight = height;
  FPixelFormat = bitsPerPixel == 32 ? pf32bit : pf24bit;
  Changed();
}

void TBitmap::SaveToStream(TStream& stream) {
  const std::vector<uint8_t> bytes = SaveToBytes();
  stream.WriteBuffer(bytes.data(), bytes.size());
}

// This does nothing when the bitmap is already dormant, empty, or the platform offers no store.
// The live pixels are freed only after they have been written to the store.
void TBitmap::Dormant() {
  if (IsDormant() || Empty()) return;
  std::unique_ptr<os::StoredImage> stored = os::CurrentPlatform().StoreImage(FWidth, FHeight);
  if (!stored) return;
  stored->Write(View(), os::Point{0, 0});
  FStored = std::move(stored);
  std::vector<uint32_t>().swap(FPixels);
}

// The whole image is read back before the store and the view are dropped. If the read throws, the
// bitmap stays dormant.
void TBitmap::Revive() const {
  std::vector<uint32_t> pixels(size_t(FWidth) * size_t(FHeight));
  ReadDormant(TRect{0, 0, FWidth, FHeight}, pixels.data(), FWidth);
  FPixels = std::move(pixels);
  FStored.reset();
  FEncoded = {};
}

void TBitmap::ReadDormant(const TRect& area, uint32_t* out, int stride) const {
  if (FStored) {
    if (!FStored->Read(area, out, stride))
      throw Exception("Bitmap: the system did not give back its pixels (" + std::to_string(area.Width()) + " x " +
                      std::to_string(area.Height()) + ")");
    return;
  }
  // Whole rows decode; the part of them asked for is copied out.
  const bool wholeRows = area.Left == 0 && area.Right == FWidth;
  std::vector<uint32_t> rows(wholeRows ? 0 : size_t(FWidth) * size_t(area.Height()));
  uint32_t* to = wholeRows ? out : rows.data();
  const std::span<const uint8_t> read =
      bmp::DecodeRows(FEncoded, area.Top, area.Height(), to, wholeRows ? stride : FWidth);
  if (!wholeRows)
    for (int y = 0; y < area.Height(); ++y)
      std::copy_n(rows.data() + size_t(y) * size_t(FWidth) + area.Left, area.Width(), out + ptrdiff_t(y) * stride);
  // Read again only at the next paint: the pages go back until then.
  os::CurrentPlatform().ReleasePages(read);
}

void TBitmap::ReadPixels(const TRect& area, uint32_t* out, int stride) const {
  // Any part outside the bitmap throws, even when it is empty; an empty area inside returns
  // without reading.
  if (area.Left < 0 || area.Top < 0 || area.Right > FWidth || area.Bottom > FHeight)
    throw Exception("Bitmap: pixels asked for outside the bitmap");
  if (area.Empty()) return;
  if (IsDormant()) {
    ReadDormant(area, out, stride);
    return;
  }
  for (int y = area.Top; y < area.Bottom; ++y)
    std::copy_n(FPixels.data() + size_t(y) * size_t(FWidth) + area.Left, area.Width(),
                out + ptrdiff_t(y - area.Top) * stride);
}

// The drawn size is the smaller of the bitmap and the destination. Live pixels, or drawing onto
// the bitmap's own canvas, are copied directly.
void TBitmap::Draw(TCanvas& canvas, const TRect& dest) {
  const int w = std::min(FWidth, dest.Width()), h = std::min(FHeight, dest.Height());
  if (!IsDormant() || canvas.FBitmap == this) {
    canvas.CopyPixels(dest.Left, dest.Top, *this, 0, 0, w, h);
    return;
  }
  // Dormant: fetch only the part the canvas can show (a band of the form, say).
  const TRect part = IntersectRect(TRect{dest.Left, dest.Top, dest.Left + w, dest.Top + h}, canvas.ClipRect());
  if (part.Empty()) return;
  TBitmap piece;
  piece.FPixels.resize(size_t(part.Width()) * size_t(part.Height()));
  piece.FWidth = part.Width();
  piece.FHeight = part.Height();
  const TRect from{part.Left - dest.Left, part.Top - dest.Top, part.Right - dest.Left, part.Bottom - dest.Top};
  ReadDormant(from, piece.FPixels.data(), piece.FWidth);
  canvas.CopyPixels(part.Left, part.Top, piece, 0, 0, piece.FWidth, piece.FHeight);
}
