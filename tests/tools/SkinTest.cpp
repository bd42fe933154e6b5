// Skins from pictures: which pixels are opaque, and the banded region of exactly them.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "tools/mkform/Picture.h"
#include "tools/mkform/Skin.h"
#include "ui/Bmp.h"

namespace {

// The rows are flattened row by row, and only '#' counts as marked, so every row must have the
// same length for the width given to BandedRegion to match.
std::vector<bool> Mask(const std::vector<std::string>& rows) {
  std::vector<bool> m;
  for (const std::string& r : rows)
    for (char c : r) m.push_back(c == '#');
  return m;
}

// Rects are {left, top, right, bottom} with the right and bottom edges exclusive. Rows 1 and 2
// have the same single span from 1 to 7, so they merge into {1, 1, 7, 3}. Row 3 splits into spans
// 1..3 and 5..7. Row 4 ends its second span at 6, so it cannot join row 3 and gets a band of its
// own. Row 5 is full again.
TEST(BandedRegion, CoversExactlyTheMarkedPixelsInTheFewestBands) {
  // A ring with a notch on its right: a hole and a concavity.
  const std::vector<std::string> rows = {
      "........", ".######.", ".######.", ".##..##.", ".##..#..", ".######.", "........",
  };
  const std::vector<TRect> rects = BandedRegion(8, 7, Mask(rows));
  const std::vector<TRect> want = {{1, 1, 7, 3}, {1, 3, 3, 4}, {5, 3, 7, 4},
                                   {1, 4, 3, 5}, {5, 4, 6, 5}, {1, 5, 7, 6}};
  EXPECT_EQ(rects, want);
  // A mask with nothing marked gives no rectangles at all, and a fully marked 2 x 2 mask gives a
  // single one.
  EXPECT_TRUE(BandedRegion(3, 2, Mask({"...", "..."})).empty());
  EXPECT_EQ(BandedRegion(2, 2, Mask({"##", "##"})), (std::vector<TRect>{{0, 0, 2, 2}}));
}

class PictureTest : public ::testing::Test {
 protected:
  // Each test writes its picture to FPath, so the file is removed after every test, pass or fail.
  void TearDown() override { std::remove(FPath.c_str()); }
  void Write(const std::vector<uint8_t>& bytes) {
    std::ofstream(FPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A 3 x 2 PNG of 0xAARRGGBB pixels, with or without its alpha channel.
  void WritePng(const std::vector<uint32_t>& px, bool alpha) {
    // Zeroing the structure before setting its fields is what the simplified libpng writing
    // interface expects.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 2;
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    std::vector<uint8_t> raw;
    for (uint32_t p : px) {
      // In BGR order the lowest byte is blue, then green, then red. For 0xFF123456 that gives
      // 0x56, 0x34, 0x12, and the alpha byte 0xFF follows only when alpha is set.
      raw.insert(raw.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
      if (alpha) raw.push_back(uint8_t(p >> 24));
    }
    // A row stride of 0 makes libpng take tightly packed rows of 3 pixels.
    ASSERT_TRUE(png_image_write_to_file(&image, FPath.c_str(), 0, raw.data(), 0, nullptr)) << image.message;
  }
  // One file per test: ctest runs them side by side.
  std::string FPath =
      testing::TempDir() + "p1-skin-picture-" + testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(PictureTest, AlphaDecidesWhereThePictureHasIt) {
  // The alpha bytes run 0x00, 0x7F, 0x80, 0xFF, 0xFF, 0x00. The expected mask marks pixels 2, 3
  // and 4, so 0x80 is the lowest alpha that counts as opaque here, and 0x7F is not.
  WritePng({0x00FF0000, 0x7F00FF00, 0x800000FF, 0xFFFFFFFF, 0xFF123456, 0x00000000}, true);
  const SkinPicture p = LoadSkinPicture(FPath);
  EXPECT_TRUE(p.HasAlpha);
  EXPECT_EQ(p.Pixels[4], 0xFF123456u);
  EXPECT_EQ(OpaquePixels(p), (std::vector<bool>{false, false, true, true, true, false}));
}

TEST_F(PictureTest, ElseTheBottomLeftColourIsTransparent) {
  // The bottom-left pixel is index 3, which is 0xFF00FF00 in a 3 x 2 picture. Indices 0, 2 and 3
  // share that colour and come out transparent. 0xFF00FF01 differs from it by one and stays
  // opaque.
  WritePng({0xFF00FF00, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000, 0xFF00FF01}, false);
  EXPECT_EQ(OpaquePixels(LoadSkinPicture(FPath)), (std::vector<bool>{false, true, false, false, true, true}));
  const uint32_t bmp[] = {0xFFFFFF, 0x000000, 0xFFFFFF, 0xFFFFFF, 0x102030, 0xFFFFFE};
  // The same picture as a 24-bit and as a 32-bit BMP. Neither one reports alpha, so both fall back
  // to the bottom-left colour, which is 0xFFFFFF here.
  for (int bits : {24, 32}) {
    Write(bmp::Encode(bmp, 3, 2, 3, bits));
    const SkinPicture p = LoadSkinPicture(FPath);
    EXPECT_FALSE(p.HasAlpha);
    EXPECT_EQ(OpaquePixels(p), (std::vector<bool>{false, true, false, false, true, true}));
  }
}

TEST_F(PictureTest, OtherFilesAreRefusedWithTheirFault) {
  const struct {
    std::vector<uint8_t> Bytes;
    const char* Fault;
  } cases[] = {
      {{'G', 'I', 'F', '8'}, "neither a BMP nor a PNG picture"},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, ""},
      {{'B', 'M', 0, 0}, "file too short"},
  };
  // Every case must throw, and the message must contain the expected text.
  for (const auto& c : cases) {
    Write(c.Bytes);
    try {
      LoadSkinPicture(FPath);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(c.Fault), std::string::npos) << e.Message();
    }
  }
}

}  // namespace
