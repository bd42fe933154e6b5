// TImageList: equally sized images with their transparency masks, kept as the
// common controls' image list keeps them and streamed in that list's format.
//
// The "Bitmap" stream (all integers little-endian):
//   a 28-byte header: "IL", version 0x0101, images in use, room for (both 16-bit),
//     growth step, image width, image height (16-bit), background colour (32-bit,
//     0xFFFFFFFF = none), flags (16-bit; bit 0 = masked), four overlay indices (16-bit);
//   the colour strip, a complete BMP file image: the images four to a row, as many
//     rows as "room for" needs, 32 bits per pixel when we write it;
//   if masked, the mask strip of the same size, a 1-bit BMP file image (white =
//     transparent) with a two-colour palette.
// A list read from a stream writes those bytes back unchanged until it changes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ui/Graphics.h"
#include "ui/Icon.h"

class TImageList : public TComponent {
  P1_DECLARE_CLASS()
  // Limits against hostile streams and runaway callers.
  static constexpr int MaxDimension = 256;  // of one image
  static constexpr int Columns = 4;         // images per row of the strips

  explicit TImageList(TComponent* AOwner);
  ~TImageList() override;

  // Changing the size of the images empties the list.
  int Width() const { return FWidth; }
  void SetWidth(int value);
  int Height() const { return FHeight; }
  void SetHeight(int value);
  int Count() const { return FCount; }
  // How many images the strips have room for, and by how many it grows when full.
  int Capacity() const { return FCapacity; }
  int AllocBy() const { return FGrow; }

  // Adds the images side by side in `image` (one per Width pixels across; a
  // narrower rest is left out) with their mask (white = transparent, black =
  // opaque; null = all opaque). Returns the index of the first image added, -1
  // if the bitmap holds none.
  int Add(const TBitmap* image, const TBitmap* mask);
  // The same with every pixel of maskColor transparent (and drawn black, as masks want).
  int AddMasked(const TBitmap* image, TColor maskColor);
  void Clear();

  // Image `index` as 0xAARRGGBB pixels, Width x Height; empty outside 0..Count-1.
  std::vector<uint32_t> ImagePixels(int index) const;
  // Puts image `index` into `icon`, replacing its image; outside 0..Count-1 the
  // list has no image and the icon is left empty.
  void GetIcon(int index, TIcon& icon) const;

  // The stream form. Reading throws Exception naming the fault and leaves the
  // list as it was.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromBytes(std::span<const uint8_t> data);
  std::vector<uint8_t> SaveToBytes() const;
  void DefineProperties(TFiler& filer) override;

 private:
  void Reset(int width, int height);
  void Grow(int more);
  void Changed() { FStream.clear(); }
  int StripWidth() const { return FWidth * Columns; }
  int StripHeight() const { return RowsFor(FCapacity) * FHeight; }
  static int RowsFor(int capacity) { return (capacity + Columns - 1) / Columns; }

  int FWidth = 16, FHeight = 16;
  int FCount = 0;
  int FCapacity = 0;
  int FGrow = 4;
  uint32_t FBkColor = 0xFFFFFFFF;  // CLR_NONE
  uint16_t FFlags = 0x00FF;        // ILC_MASK | ILC_COLORDDB
  std::array<int16_t, 4> FOverlays{-1, -1, -1, -1};
  std::vector<uint32_t> FColor;  // the colour strip, 0x00RRGGBB, rows top-down
  std::vector<uint8_t> FMask;    // the mask strip, 1 = transparent
  std::vector<uint8_t> FStream;  // the bytes read, while the list is unchanged
};
