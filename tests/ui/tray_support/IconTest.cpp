// TIcon: the icon file format, read and written, and the image it gives the system.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/Icon.h"

namespace {

// Little-endian, low byte first: 0x0128 is written as 0x28, 0x01.
void Put16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o, v >> 16);
}

// One icon image: header, palette, colour rows and mask rows, bottom-up.
// `value(x, y)` is a palette index or a pixel (0xAARRGGBB); `clear(x, y)` sets the mask bit.
std::vector<uint8_t> Dib(
    int w, int h, int bpp, const std::vector<uint32_t>& palette,
    const std::function<uint32_t(int, int)>& value,
    const std::function<bool(int, int)>& clear = [](int, int) { return false; }) {
  // The header's height field holds 2 * h because the colour rows and the mask rows share one
  // image. The fields are header size 40, width, doubled height, one plane, bits per pixel, then
  // six zero dwords for compression, image size, the two resolutions and the two colour counts.
  std::vector<uint8_t> o;
  Put32(o, 40);
  Put32(o, uint32_t(w));
  Put32(o, uint32_t(2 * h));
  Put16(o, 1);
  Put16(o, uint32_t(bpp));
  for (int i = 0; i < 6; ++i) Put32(o, 0);
  for (uint32_t c : palette) Put32(o, c);
  // Rows are padded to whole 32-bit words: a 16-wide 4-bit row takes (64 + 31) / 32 * 4 = 8 bytes,
  // and its mask row (16 + 31) / 32 * 4 = 4 bytes.
  const size_t xorStride = size_t((w * bpp + 31) / 32 * 4), andStride = size_t((w + 31) / 32 * 4);
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(xorStride, 0);
    for (int x = 0; x < w; ++x) {
      const uint32_t v = value(x, y);
      if (bpp == 32) {
        // A 0xAARRGGBB value is stored low byte first, that is blue, green, red, alpha.
        for (int k = 0; k < 4; ++k) row[size_t(4 * x + k)] = uint8_t(v >> (8 * k));
      } else if (bpp == 24) {
        // A 24-bit pixel keeps blue, green and red and drops the alpha byte.
        for (int k = 0; k < 3; ++k) row[size_t(3 * x + k)] = uint8_t(v >> (8 * k));
      } else {
        // Packed depths put the leftmost pixel in the high bits: at 4 bits, x = 0 shifts by 4 into
        // the high nibble and x = 1 by 0 into the low one; at 1 bit, x = 3 shifts by 4, giving
        // 0x10.
        const int bit = x * bpp;
        row[size_t(bit / 8)] |= uint8_t(v << (8 - bpp - bit % 8));
      }
    }
    o.insert(o.end(), row.begin(), row.end());
  }
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(andStride, 0);
    for (int x = 0; x < w; ++x)
      if (clear(x, y)) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    o.insert(o.end(), row.begin(), row.end());
  }
  return o;
}

// The directory is reserved 0, type 1 and the image count, then a 16-byte entry per image. Its
// width and height bytes come from the low bytes of the DIB's width and doubled height (img[8] =
// 32 gives 16), followed by zero colour count, zero reserved, one plane, the bit count from
// img[14], the image size and its offset.
std::vector<uint8_t> Ico(const std::vector<std::vector<uint8_t>>& images) {
  std::vector<uint8_t> o;
  Put16(o, 0);
  Put16(o, 1);
  Put16(o, uint32_t(images.size()));
  // The first image starts right after the directory: one image gives 6 + 16 = 22.
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (const auto& img : images) {
    const uint32_t w = img[4], h = img[8] / 2;
    o.push_back(uint8_t(w));
    o.push_back(uint8_t(h));
    o.push_back(0);
    o.push_back(0);
    Put16(o, 1);
    Put16(o, img[14]);
    Put32(o, uint32_t(img.size()));
    Put32(o, offset);
    offset += uint32_t(img.size());
  }
  for (const auto& img : images) o.insert(o.end(), img.begin(), img.end());
  return o;
}

// A 16 x 16 picture in the standard colours with a transparent corner.
std::vector<uint32_t> StandardPicture() {
  // The top-left 4 x 4 block is 0, fully transparent; every other pixel is opaque and takes
  // kStandardPalette[(x + y) % 16], so the colours run along the diagonals.
  std::vector<uint32_t> px(256);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      px[size_t(y * 16 + x)] = (x < 4 && y < 4) ? 0 : 0xFF000000u | ico::kStandardPalette[(x + y) % 16];
  return px;
}

// Only standard colours, fully opaque or fully clear, so the icon is written at 4 bits: 318 = 6 +
// 16 directory bytes + 296 image bytes, and 296 = 40 header + 64 palette (16 x 4) + 128 colour
// rows (16 x 8) + 64 mask rows (16 x 4).
TEST(Icon, StandardIconIs318BytesAndRoundTripsByteForByte) {
  TIcon icon;
  icon.SetPixels(16, 16, StandardPicture());
  const std::vector<uint8_t> file = icon.SaveToBytes();
  ASSERT_EQ(file.size(), 318u);
  EXPECT_EQ(file[6], 16);                    // width
  EXPECT_EQ(file[7], 16);                    // height
  EXPECT_EQ(file[8], 4);                     // the colour-count byte holds the bits per pixel
  EXPECT_EQ(file[14] | file[15] << 8, 296);  // image size
  EXPECT_EQ(file[18], 22);                   // the image follows the one-entry directory
  EXPECT_EQ(file[22], 40);                   // and starts with its 40-byte header

  TIcon read;
  read.LoadFromBytes(file);
  EXPECT_EQ(read.Width(), 16);
  EXPECT_EQ(read.Height(), 16);
  EXPECT_EQ(read.BitsPerPixel(), 4);
  EXPECT_EQ(read.Pixels(), StandardPicture());
  // Writing what was read gives back the same bytes, through SaveToBytes and SaveToStream alike.
  EXPECT_EQ(read.SaveToBytes(), file);

  TMemoryStream out;
  read.SaveToStream(out);
  EXPECT_EQ(out.Bytes(), file);
}

TEST(Icon, OtherColoursAreWrittenWith32BitsAndKeepTheirAlpha) {
  // Alpha 0x80 is neither fully opaque nor clear, so the icon needs 32 bits; the read-back pixels,
  // px[0] = 0 included, match exactly.
  std::vector<uint32_t> px(8 * 4, 0x80123456);
  px[0] = 0;  // transparent
  px[1] = 0xFF010203;
  TIcon icon;
  icon.SetPixels(8, 4, px);
  TIcon read;
  read.LoadFromBytes(icon.SaveToBytes());
  EXPECT_EQ(read.BitsPerPixel(), 32);
  EXPECT_EQ(read.Pixels(), px);
}

TEST(Icon, ReadsEveryDepth) {
  // checker marks the squares where x + y is even as clear in the mask.
  const auto checker = [](int x, int y) { return (x + y) % 2 == 0; };
  struct Case {
    std::string name;
    std::vector<uint8_t> image;
    uint32_t even, odd;  // the pixels (0xAARRGGBB) at (0,0) and (1,0)
  } cases[] = {
      {"1 bit", Dib(8, 8, 1, {0x000000, 0xFFFFFF}, [](int x, int) { return uint32_t(x % 2); }), 0xFF000000,
       0xFFFFFFFF},
      {"4 bits",
       Dib(8, 8, 4, std::vector<uint32_t>(ico::kStandardPalette, ico::kStandardPalette + 16),
           [](int x, int) { return uint32_t(x % 2 ? 9 : 12); }),
       0xFF0000FF, 0xFFFF0000},
      {"8 bits", Dib(8, 8, 8, std::vector<uint32_t>(256, 0x00112233), [](int, int) { return 7u; }),
       0xFF112233, 0xFF112233},
      {"24 bits", Dib(8, 8, 24, {}, [](int x, int) { return x % 2 ? 0xABCDEFu : 0x010203u; }), 0xFF010203,
       0xFFABCDEF},
      {"32 bits, mask",
       Dib(
           8, 8, 32, {}, [](int, int) { return 0x00445566u; }, checker),
       0, 0xFF445566},
      {"32 bits, alpha",
       Dib(
           8, 8, 32, {}, [](int x, int) { return x % 2 ? 0x7F445566u : 0u; }, checker),
       0, 0x7F445566},
  };
  // Each case checks (0,0) and (1,0). Palette entries are stored as 0x00RRGGBB yet read as opaque,
  // as the 8-bit case with its zero palette alpha shows. With every alpha byte zero, the mask
  // clears (0,0) and the kept pixel becomes 0xFF445566; with alpha present, 0x7F445566 comes back
  // as it is.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIcon icon;
    icon.LoadFromBytes(Ico({c.image}));
    ASSERT_EQ(icon.Width(), 8);
    EXPECT_EQ(icon.Pixels()[0], c.even);
    EXPECT_EQ(icon.Pixels()[1], c.odd);
  }
}

// Of a 16 x 16 8-bit, two 32 x 32 8-bit, a 32-bit and a 24-bit image, the 32 x 32 32-bit one is
// shown, though the 24-bit image comes after it.
TEST(Icon, ShowsTheLargestDeepestImage) {
  const auto fill = [](uint32_t v) { return [v](int, int) { return v; }; };
  const std::vector<uint32_t> grey(256, 0x808080);
  const auto file = Ico({Dib(16, 16, 8, grey, fill(1)), Dib(32, 32, 8, grey, fill(1)),
                         Dib(32, 32, 32, {}, fill(0xFF00FF00)), Dib(32, 32, 24, {}, fill(0xFF0000))});
  TIcon icon;
  icon.LoadFromBytes(file);
  EXPECT_EQ(icon.Width(), 32);
  EXPECT_EQ(icon.BitsPerPixel(), 32);
  EXPECT_EQ(icon.Pixels()[0], 0xFF00FF00);
  EXPECT_EQ(icon.SaveToBytes(), file);  // every image is kept
}

// The byte 0xAB after the icon is neither read from the stream nor kept.
TEST(Icon, StreamReadStopsAtTheEndOfTheIcon) {
  TIcon icon;
  icon.SetPixels(16, 16, StandardPicture());
  std::vector<uint8_t> bytes = icon.SaveToBytes();
  bytes.push_back(0xAB);
  TMemoryStream stream(bytes);
  TIcon read;
  read.LoadFromStream(stream);
  EXPECT_EQ(stream.Position(), 318u);
  EXPECT_EQ(read.SaveToBytes().size(), 318u);
}

// An empty icon has a null pixel pointer and renders nothing. Stride counts pixels: 2 for a 2 x 2
// icon. Scaling to 4 x 4 repeats each pixel as a 2 x 2 block, and 1 x 1 keeps the top-left pixel.
TEST(Icon, HandleAndScaledRendering) {
  TIcon icon;
  EXPECT_EQ(icon.Handle().Pixels, nullptr);
  EXPECT_TRUE(icon.Render(16, 16).empty());
  const std::vector<uint32_t> px = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
  icon.SetPixels(2, 2, px);
  const os::PixelView v = icon.Handle();
  ASSERT_NE(v.Pixels, nullptr);
  EXPECT_EQ(v.Width, 2);
  EXPECT_EQ(v.Stride, 2);
  EXPECT_EQ(v.Pixels[3], 0xFF000004u);
  EXPECT_EQ(icon.Render(4, 4), (std::vector<uint32_t>{0xFF000001, 0xFF000001, 0xFF000002, 0xFF000002,  //
                                                      0xFF000001, 0xFF000001, 0xFF000002, 0xFF000002,  //
                                                      0xFF000003, 0xFF000003, 0xFF000004, 0xFF000004,  //
                                                      0xFF000003, 0xFF000003, 0xFF000004, 0xFF000004}));
  EXPECT_EQ(icon.Render(1, 1), std::vector<uint32_t>{0xFF000001});
}

// Assign copies every byte the icon would write; Assign(nullptr) empties it, an empty icon writes
// nothing, and changing its width throws.
TEST(Icon, AssignCopiesAndNilEmpties) {
  TIcon a, b;
  a.SetPixels(16, 16, StandardPicture());
  b.Assign(&a);
  EXPECT_EQ(b.SaveToBytes(), a.SaveToBytes());
  b.Assign(nullptr);
  EXPECT_TRUE(b.Empty());
  EXPECT_TRUE(b.SaveToBytes().empty());
  EXPECT_THROW(b.SetWidth(32), Exception);
}

// The icon's alpha mixes it over the canvas's 0x00RRGGBB pixels: alpha 0 leaves the black, 0xFF
// replaces it, and white at 0x80 gives 0xFF * 0x80 / 0xFF = 0x80 in each channel.
TEST(Icon, DrawBlendsOverTheCanvas) {
  TBitmap bitmap(4, 1);
  for (int x = 0; x < 4; ++x) bitmap.ScanLine(0)[x] = 0x000000;
  TIcon icon;
  icon.SetPixels(3, 1, std::vector<uint32_t>{0, 0xFFFF0000, 0x80FFFFFF});
  bitmap.Canvas()->Draw(0, 0, icon);
  EXPECT_EQ(bitmap.ScanLine(0)[0], 0x000000u);  // transparent
  EXPECT_EQ(bitmap.ScanLine(0)[1], 0xFF0000u);
  EXPECT_EQ(bitmap.ScanLine(0)[2], 0x808080u);  // half over black
  EXPECT_EQ(bitmap.ScanLine(0)[3], 0x000000u);  // past the icon
}

// Every length from 0 to 317 bytes is tried from a span and from a stream; each load throws and
// leaves the icon empty.
TEST(Icon, EveryCutShortFileIsRefused) {
  TIcon icon;
  icon.SetPixels(16, 16, StandardPicture());
  const std::vector<uint8_t> file = icon.SaveToBytes();
  for (size_t n = 0; n < file.size(); ++n) {
    TIcon read;
    EXPECT_THROW(read.LoadFromBytes(std::span(file).first(n)), Exception) << n << " bytes";
    TMemoryStream stream(std::vector<uint8_t>(file.begin(), file.begin() + ptrdiff_t(n)));
    EXPECT_THROW(read.LoadFromStream(stream), Exception) << n << " bytes";
    EXPECT_TRUE(read.Empty());
  }
}

// The base file is one 16 x 16 4-bit image with an all-zero palette. Patched offsets: 2 type, 4
// count, 14 the entry's size, 18 its offset, and from 22 the image header: 26 width, 30 doubled
// height, 36 bits, 38 compression, 54 colours used.
TEST(Icon, BrokenFilesAreRefusedWithTheirFault) {
  const auto fill = [](int, int) { return 0u; };
  const std::vector<uint8_t> good = Ico({Dib(16, 16, 4, std::vector<uint32_t>(16), fill)});
  const auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + ptrdiff_t(at));
    return f;
  };
  // The PNG signature replaces the start of the image at offset 22.
  std::vector<uint8_t> png = good;
  const uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::copy(std::begin(signature), std::end(signature), png.begin() + 22);
  struct Case {
    std::string name;
    std::vector<uint8_t> file;
    std::string fault;
  } cases[] = {
      {"a cursor", patched(2, {2}), "not an icon file"},
      {"no images", patched(4, {0, 0}), "lists no images"},
      {"a huge directory", patched(4, {0xFF, 0xFF}), "directory of 65535 entries runs past"},
      {"offset inside the directory", patched(18, {10, 0, 0, 0}), "inside the directory"},
      {"size past the end", patched(14, {0x29, 1, 0, 0}), "runs past the end"},
      {"offset far out", patched(18, {0xFF, 0xFF, 0xFF, 0xFF}), "runs past the end"},
      {"empty image", patched(14, {0, 0, 0, 0}), "is empty"},
      {"header size", patched(22, {12}), "header size 12"},
      {"header size past the image", patched(22, {0xFF, 0xFF}), "header size 65535"},
      {"width 0", patched(26, {0}), "width 0"},
      {"width 300", patched(26, {0x2C, 1}), "width 300"},
      {"negative width", patched(26, {0xF0, 0xFF, 0xFF, 0xFF}), "width -16"},
      {"odd height", patched(30, {31}), "height 31"},
      {"height 1024", patched(30, {0, 4}), "height 1024"},
      {"16 bits per pixel", patched(36, {16}), "16 bits per pixel"},
      {"compressed", patched(38, {2}), "compression 2"},
      {"palette too large", patched(54, {17}), "palette of 17 colours"},
      {"palette past the end", patched(36, {8}), "palette runs past"},
      {"pixels past the end", patched(30, {64}), "need"},
      {"PNG image", png, "PNG"},
  };
  // Size 0x129 is 297, one byte past the 296 that are there; offset 10 lies inside the 22-byte
  // directory; height 31 cannot be halved; 8 bits would need a 1024-byte palette; height 64 asks
  // for 32 rows of pixels. Every message starts with "Icon: ".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIcon icon;
    try {
      icon.LoadFromBytes(c.file);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("Icon: ", 0), 0u) << e.what();
    }
  }
}

// Width 0 and 257 are refused, as is a pixel count other than width x height (15 for 4 x 4).
TEST(Icon, MadeFromPixelsWithinTheFormatsLimits) {
  TIcon icon;
  EXPECT_THROW(icon.SetPixels(0, 16, {}), Exception);
  EXPECT_THROW(icon.SetPixels(257, 1, std::vector<uint32_t>(257)), Exception);
  EXPECT_THROW(icon.SetPixels(4, 4, std::vector<uint32_t>(15)), Exception);
  icon.SetPixels(256, 1, std::vector<uint32_t>(256, 0xFFFFFFFF));
  TIcon read;
  // 256 does not fit the directory's byte, is written there as 0, and comes back as 256.
  read.LoadFromBytes(icon.SaveToBytes());  // 256 is written as 0 in the directory
  EXPECT_EQ(read.Width(), 256);
}

}  // namespace
