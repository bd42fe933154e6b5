// TIcon: an icon image, read from and written to the icon file format.
//
// An icon read from a file keeps that file and writes it back unchanged, so the
// form stream round-trips byte for byte; the image shown is the largest entry (the
// deepest of equal size). An icon made from pixels (SetPixels, an image list's
// GetIcon) is written as one entry: 4 bits per pixel with the standard 16-colour
// palette when every pixel allows it, else 32 bits with alpha; both with their
// 1-bit transparency mask.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "os/Os.h"
#include "ui/Graphics.h"

class TIcon : public TGraphic {
  P1_DECLARE_CLASS()
  // Icons larger than this, in either direction, are refused (the format's own limit).
  static constexpr int MaxDimension = 256;

  TIcon();
  ~TIcon() override;
  void Assign(TPersistent* source) override;

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  // An icon's size comes with its image: both throw Exception.
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  bool Empty() const override { return FWidth == 0; }
  std::unique_ptr<TGraphic> NewOfSameKind() const override { return std::make_unique<TIcon>(); }

  // Reads one icon file from the stream's position and leaves the stream right
  // after it. Throws Exception naming the fault; the icon is unchanged then.
  void LoadFromStream(TStream& stream) override;
  // Writes the icon file; nothing for an empty icon.
  void SaveToStream(TStream& stream) override;
  void LoadFromBytes(std::span<const uint8_t> file);
  std::vector<uint8_t> SaveToBytes() const;

  // "Data" in the form stream: the icon file with no byte count before it.
  void DefineProperties(TFiler& filer) override;

  // Replaces the image: width x height pixels 0xAARRGGBB, rows top-down.
  void SetPixels(int width, int height, std::span<const uint32_t> argb);
  // The image as the system takes it (what the notification area shows): pixels
  // 0xAARRGGBB at the icon's own size; a view with no pixels for an empty icon.
  // Valid until the icon changes.
  os::PixelView Handle() const;
  const std::vector<uint32_t>& Pixels() const { return FPixels; }
  // The image at another size, by nearest pixel (icons are drawn pixel by pixel;
  // blending would smear their edges). Empty for an empty icon or a size below 1.
  std::vector<uint32_t> Render(int width, int height) const;
  // Bits per pixel of the image as stored; 0 for an icon made from pixels.
  int BitsPerPixel() const { return FBitsPerPixel; }

 protected:
  // Blends the image over the canvas at dest's top-left, cut to dest's size.
  void Draw(TCanvas& canvas, const TRect& dest) override;

 private:
  std::vector<uint8_t> FFile;  // the file read; empty for an icon made from pixels
  int FWidth = 0, FHeight = 0;
  int FBitsPerPixel = 0;
  std::vector<uint32_t> FPixels;
};

namespace ico {

// The standard 16-colour palette, 0x00RRGGBB, in its usual order.
extern const uint32_t kStandardPalette[16];

struct Image {
  int Width = 0, Height = 0;
  int BitsPerPixel = 0;
  std::vector<uint32_t> Pixels;  // 0xAARRGGBB, rows top-down
};

// The length of the icon file at the start of `data` (its directory and every
// image it lists). Throws Exception naming the fault.
size_t FileLength(std::span<const uint8_t> data);
// Decodes the best image of an icon file. Throws Exception naming the fault.
Image Decode(std::span<const uint8_t> file);
// One image as an icon file; see TIcon for the format chosen.
std::vector<uint8_t> Encode(int width, int height, std::span<const uint32_t> argb);

}  // namespace ico
