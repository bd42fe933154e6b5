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

void TGraphic::DefineProperties(TFiler& filer) {
  filer.DefineBinaryProperty(
      "Data",
      [this](TStream& s) {
        const int32_t size = s.ReadInt32();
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

void TBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0) throw Exception("Bitmap size cannot be negative");
  if (width > bmp::MaxDimension || height > bmp::MaxDimension || int64_t(width) * height > bmp::MaxPixels)
    throw Exception("Bitmap too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  if (width == FWidth && height == FHeight) return;
  std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xFFFFFF);
  const int w = std::min(width, FWidth), h = std::min(height, FHeight);
  for (int y = 0; y < h; ++y)
    std::copy_n(FPixels.data() + size_t(y) * size_t(FWidth), w, pixels.data() + size_t(y) * size_t(width));
  FPixels = std::move(pixels);
  FWidth = width;
  FHeight = height;
  Changed();
}

TCanvas* TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(this);
  return FCanvas.get();
}

void TBitmap::Assign(TPersistent* source) {
  if (auto* b = dynamic_cast<TBitmap*>(source)) {
    if (b == this) return;
    FPixels = b->FPixels;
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
  FPixels = std::move(img.Pixels);
  FWidth = img.Width;
  FHeight = img.Height;
  FPixelFormat = img.BitsPerPixel == 32 ? pf32bit : pf24bit;
  Changed();
}

std::vector<uint8_t> TBitmap::SaveToBytes() const {
  return bmp::Encode(FPixels.data(), FWidth, FHeight, FWidth, FPixelFormat == pf32bit ? 32 : 24);
}

void TBitmap::LoadFromStream(TStream& stream) {
  // The budget of the decoder, plus headers and a full 256-colour table.
  constexpr uint64_t kMaxFile = uint64_t(bmp::MaxPixels) * 4 + 4096;
  const uint64_t size = stream.Remaining();
  if (size > kMaxFile) throw Exception("BMP: file too large");
  if (const std::span<const uint8_t> view = stream.Unread(); view.size() == size) {
    LoadFromBytes(view);
    stream.SetPosition(stream.Position() + size);
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  stream.ReadBuffer(bytes.data(), bytes.size());
  LoadFromBytes(bytes);
}

void TBitmap::SaveToStream(TStream& stream) {
  const std::vector<uint8_t> bytes = SaveToBytes();
  stream.WriteBuffer(bytes.data(), bytes.size());
}

void TBitmap::Draw(TCanvas& canvas, const TRect& dest) {
  canvas.CopyPixels(dest.Left, dest.Top, *this, 0, 0, std::min(FWidth, dest.Width()),
                    std::min(FHeight, dest.Height()));
}
