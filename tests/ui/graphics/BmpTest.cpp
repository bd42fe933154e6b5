/*
 * Tests the bmp decoder and encoder in three layers: the files of a BMP suite on disk, hand-made
 * files that BuildBmp assembles from BmpFields with one field changed, and encoded output read
 * back byte by byte and through Decode. Good suite files run as parameterised tests against a
 * table of expected sizes and pixel checksums. They are also decoded in bands with DecodeRows, to
 * show that each band reads only the bytes it reports. Questionable and bad files must either
 * decode to a consistent image or throw Exception, and chosen bad files must throw an exact
 * message from both Decode and Probe. Many checks compare message text, so rewording a decoder
 * message means changing it here as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "tests/ui/graphics/GraphicsTestSupport.h"
#include "ui/Bmp.h"
#include "ui/SysUtils.h"

namespace {

using gfxtest::BmpFields;
using gfxtest::BuildBmp;
namespace fs = std::filesystem;

// The g, q and b subfolders hold the good, questionable and bad files, and each test below reads
// one of them.
const fs::path kSuite = fs::path(P1_FIXTURES_DIR) / "bmpsuite";

// Returns the message of the Exception that Decode throws, or "(read)" when the block decodes
// without a throw. A file that should be refused then fails with a visible mismatch instead of
// passing. An exception of any other type is not caught and fails the test outright.
std::string DecodeError(const std::vector<uint8_t>& file) {
  try {
    bmp::Decode(file);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(read)";
}

// ---------------------------------------------------------------------------
// The BMP suite. The CRCs are of ImageMagick's RGB output for each file.

struct SuiteFile {
  const char* Name;
  int Width, Height;
  // Compared with gfxtest::RgbCrc over the decoded pixels. Files that store one picture in
  // different ways share a value, as pal8.bmp, pal8rle.bmp and pal8topdown.bmp do.
  uint32_t Crc;
};

// EveryGoodFileHasReferencePixels requires each file in the g folder to have a row here. Adding a
// fixture therefore means adding its size and checksum too.
const SuiteFile kGood[] = {
    {"pal1.bmp", 127, 64, 0x3CE81FAE},        {"pal1bg.bmp", 127, 64, 0x9E91174A},
    {"pal1wb.bmp", 127, 64, 0x3CE81FAE},      {"pal4.bmp", 127, 64, 0x288E4371},
    {"pal4gs.bmp", 127, 64, 0x452DA01A},      {"pal4rle.bmp", 127, 64, 0x288E4371},
    {"pal8-0.bmp", 127, 64, 0x38454155},      {"pal8.bmp", 127, 64, 0x38454155},
    {"pal8gs.bmp", 127, 64, 0x09C27834},      {"pal8nonsquare.bmp", 127, 32, 0x8409C689},
    {"pal8os2.bmp", 127, 64, 0x38454155},     {"pal8rle.bmp", 127, 64, 0x38454155},
    {"pal8topdown.bmp", 127, 64, 0x38454155}, {"pal8v4.bmp", 127, 64, 0x38454155},
    {"pal8v5.bmp", 127, 64, 0x38454155},      {"pal8w124.bmp", 124, 61, 0xB53EE6C8},
    {"pal8w125.bmp", 125, 62, 0x3AB8F7C5},    {"pal8w126.bmp", 126, 63, 0xBB664CDA},
    {"rgb16-565.bmp", 127, 64, 0xD7AA2928},   {"rgb16-565pal.bmp", 127, 64, 0xD7AA2928},
    {"rgb16.bmp", 127, 64, 0xA75E6D53},       {"rgb16bfdef.bmp", 127, 64, 0xA75E6D53},
    {"rgb24.bmp", 127, 64, 0x025BBA0A},       {"rgb24pal.bmp", 127, 64, 0x025BBA0A},
    {"rgb32.bmp", 127, 64, 0x025BBA0A},       {"rgb32bf.bmp", 127, 64, 0x025BBA0A},
    {"rgb32bfdef.bmp", 127, 64, 0x025BBA0A},
};

// One instance runs per kGood row; INSTANTIATE_TEST_SUITE_P below turns the file names into test
// names.
class GoodSuite : public testing::TestWithParam<SuiteFile> {};

TEST_P(GoodSuite, ReadsTheSamePixelsAsAnIndependentDecoder) {
  const SuiteFile& f = GetParam();
  const std::vector<uint8_t> bytes = gfxtest::ReadFile((kSuite / "g" / f.Name).string());
  // An empty read is taken as a missing fixture, so the failure names the path instead of
  // reporting a decode error on zero bytes.
  ASSERT_FALSE(bytes.empty()) << "missing fixture " << (kSuite / "g" / f.Name);
  const bmp::Image img = bmp::Decode(bytes);
  EXPECT_EQ(img.Width, f.Width);
  EXPECT_EQ(img.Height, f.Height);
  // This is an assertion, not an expectation, because a buffer of the wrong length would only
  // produce a meaningless checksum mismatch.
  ASSERT_EQ(img.Pixels.size(), size_t(f.Width) * size_t(f.Height));
  EXPECT_EQ(gfxtest::RgbCrc(img.Pixels), f.Crc);
}

// A large picture is decoded a band of rows at a time; the bands must make up the
// whole, whichever way the file stores its rows.
TEST_P(GoodSuite, BandsOfRowsMakeUpTheWholePicture) {
  const SuiteFile& f = GetParam();
  const std::vector<uint8_t> bytes = gfxtest::ReadFile((kSuite / "g" / f.Name).string());
  ASSERT_FALSE(bytes.empty()) << "missing fixture " << (kSuite / "g" / f.Name);
  const bmp::Image img = bmp::Decode(bytes);
  // Probe reads only the headers, yet it must agree with a full Decode on size and depth.
  const bmp::Info info = bmp::Probe(bytes);
  EXPECT_EQ(info.Width, img.Width);
  EXPECT_EQ(info.Height, img.Height);
  EXPECT_EQ(info.BitsPerPixel, img.BitsPerPixel);
  // RLE files cannot be read a band at a time, so DecodeRows must throw for them and the band
  // checks apply only to uncompressed files.
  if (info.Rle) {
    std::vector<uint32_t> row(size_t(img.Width));
    EXPECT_THROW(bmp::DecodeRows(bytes, 0, 1, row.data(), img.Width), Exception);
    return;
  }
  // A stride three pixels wider than the image tests that DecodeRows honours the destination
  // stride. Bands of 5 leave a short last band: 64 rows give twelve bands of 5 and one of 4, and
  // pal8nonsquare's 32 rows end with a band of 2.
  const int rows = 5, stride = img.Width + 3;
  // The pixel data offset from the file header field at byte 10; only its three low bytes are
  // read.
  const size_t pixelData = size_t(bytes[10]) | size_t(bytes[11]) << 8 | size_t(bytes[12]) << 16;
  std::vector<uint32_t> band(size_t(stride) * rows), alone(band.size());
  for (int top = 0; top < img.Height; top += rows) {
    const int n = std::min(rows, img.Height - top);
    // own is the slice of the file that DecodeRows reports as holding these rows.
    const std::span<const uint8_t> own = bmp::DecodeRows(bytes, top, n, band.data(), stride);
    for (int y = 0; y < n; ++y)
      ASSERT_TRUE(std::equal(band.begin() + y * stride, band.begin() + y * stride + img.Width,
                             img.Pixels.begin() + (top + y) * img.Width))
          << "row " << top + y;
    // The band's pixels come from the row bytes it names alone: the rest of the
    // pixel data may go (its pages are given back once read).
    ASSERT_TRUE(own.data() >= bytes.data() + pixelData && own.data() + own.size() <= bytes.data() + bytes.size());
    // Every pixel-data byte outside own is overwritten with 0xA5. Decoding the same band from this
    // copy must give the same rows, which shows the band depends only on the headers and on own.
    std::vector<uint8_t> only = bytes;
    const size_t from = size_t(own.data() - bytes.data()), to = from + own.size();
    for (size_t i = pixelData; i < only.size(); ++i)
      if (i < from || i >= to) only[i] = 0xA5;
    bmp::DecodeRows(only, top, n, alone.data(), stride);
    for (int y = 0; y < n; ++y)
      ASSERT_TRUE(std::equal(alone.begin() + y * stride, alone.begin() + y * stride + img.Width,
                             band.begin() + y * stride))
          << "row " << top + y << " reads outside its bytes";
  }
  // A band that runs one row past the bottom, and a negative first row, must both throw instead of
  // being clamped.
  EXPECT_THROW(bmp::DecodeRows(bytes, img.Height - 1, 2, band.data(), stride), Exception);
  EXPECT_THROW(bmp::DecodeRows(bytes, -1, 1, band.data(), stride), Exception);
}

// Each test name is the file name without its four-character ".bmp", with '-' turned into '_'
// because gtest names cannot contain '-'. For example, rgb16-565.bmp becomes rgb16_565.
INSTANTIATE_TEST_SUITE_P(Bmp, GoodSuite, testing::ValuesIn(kGood), [](const auto& param) {
  std::string n = param.param.Name;
  n = n.substr(0, n.size() - 4);
  std::replace(n.begin(), n.end(), '-', '_');
  return n;
});

// Without this check, a fixture added to g but not to kGood would silently go untested.
TEST(BmpSuite, EveryGoodFileHasReferencePixels) {
  ASSERT_TRUE(fs::is_directory(kSuite / "g")) << kSuite;
  for (const auto& entry : fs::directory_iterator(kSuite / "g")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(
        std::any_of(std::begin(kGood), std::end(kGood), [&](const SuiteFile& f) { return name == f.Name; }))
        << name << " has no reference CRC";
  }
}

// Questionable files: read, or refuse with our exception, nothing else.
TEST(BmpSuite, QuestionableFilesReadOrThrowException) {
  ASSERT_TRUE(fs::is_directory(kSuite / "q")) << kSuite;
  // Counting the files makes an empty or unreadable q folder fail, rather than pass with nothing
  // tested.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(kSuite / "q")) {
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    try {
      const bmp::Image img = bmp::Decode(gfxtest::ReadFile(entry.path().string()));
      // When a file does decode, its pixel buffer must hold exactly Width x Height entries.
      EXPECT_EQ(img.Pixels.size(), size_t(img.Width) * size_t(img.Height));
    } catch (const Exception&) {
    }
  }
  EXPECT_GT(files, 0);
}

// Same contract as the questionable files: either a throw of Exception or an image whose buffer
// matches its reported size.
TEST(BmpSuite, BadFilesThrowExceptionOrReadWhatIsSound) {
  ASSERT_TRUE(fs::is_directory(kSuite / "b")) << kSuite;
  for (const auto& entry : fs::directory_iterator(kSuite / "b")) {
    SCOPED_TRACE(entry.path().filename().string());
    try {
      const bmp::Image img = bmp::Decode(gfxtest::ReadFile(entry.path().string()));
      EXPECT_EQ(img.Pixels.size(), size_t(img.Width) * size_t(img.Height));
    } catch (const Exception&) {
    }
  }
}

TEST(BmpSuite, BadFilesNameTheirFault) {
  // Each pair is a file in b and the exact message that Decode must throw for it. All but the
  // delta faults must come from Probe too.
  const std::pair<const char*, const char*> cases[] = {
      {"badbitcount.bmp", "BMP: unsupported bit count 30000"},
      {"badplanes.bmp", "BMP: planes must be 1, not 30000"},
      {"badwidth.bmp", "BMP: width must be positive"},
      {"reallybig.bmp", "BMP: image too large (3000000 x 2000000)"},
      {"shortfile.bmp", "BMP: pixel data past end of file"},
      {"rletopdown.bmp", "BMP: RLE image stored top-down"},
      {"badrle.bmp", "BMP: RLE delta leaves the image"},
      {"badrle4.bmp", "BMP: RLE delta leaves the image"},
  };
  for (const auto& [name, message] : cases) {
    const std::vector<uint8_t> file = gfxtest::ReadFile((kSuite / "b" / name).string());
    EXPECT_EQ(DecodeError(file), message) << name;
    // Probe checks the file as Decode does, short of the RLE data itself.
    if (std::string_view(message) == "BMP: RLE delta leaves the image") continue;
    // Probe must throw the same message. If it returns normally, ADD_FAILURE records that it
    // accepted the file.
    try {
      bmp::Probe(file);
      ADD_FAILURE() << name << ": Probe read it";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), message) << name;
    }
  }
}

// ---------------------------------------------------------------------------
// Hand-made files, one fault or feature each.

std::vector<uint8_t> Rgb24(int width, int height) {
  BmpFields s;
  s.Width = width;
  s.Height = height;
  // Each 24-bit row of width x 3 bytes is rounded up to a multiple of 4. Width 2 gives 6 bytes,
  // rounded to 8, so a 2 x 2 file carries 16 bytes, all 0x40.
  s.Pixels.assign(size_t((width * 3 + 3) / 4 * 4 * height), 0x40);
  return BuildBmp(s);
}

TEST(BmpDecode, RefusesBlocksThatAreNotBitmaps) {
  // An empty block, a lone 'B' and a file whose signature starts with 'P' all get the generic
  // message, not a "BMP:" one.
  EXPECT_EQ(DecodeError({}), "Bitmap image is not valid");
  EXPECT_EQ(DecodeError({'B'}), "Bitmap image is not valid");
  std::vector<uint8_t> f = Rgb24(2, 2);
  f[0] = 'P';
  EXPECT_EQ(DecodeError(f), "Bitmap image is not valid");
}

TEST(BmpDecode, ChecksEverySizeBeforeUse) {
  struct Case {
    const char* What;
    std::vector<uint8_t> File;
    const char* Message;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> f = Rgb24(2, 2);
    // 20 bytes cannot hold the 14-byte file header together with the info header that follows it.
    f.resize(20);
    cases.push_back({"header cut short", f, "BMP: file too short for its header"});
  }
  {
    std::vector<uint8_t> f = Rgb24(2, 2);
    // Byte 14 is the low byte of the info header size, which the decoder uses to pick the header
    // layout.
    f[14] = 200;
    cases.push_back({"header size", f, "BMP: unsupported header size 200"});
  }
  {
    std::vector<uint8_t> f = Rgb24(4, 4);
    // A 4 x 4 image at 24 bits has 12-byte rows, so 48 bytes of pixels; dropping 20 bytes cuts
    // into that data.
    f.resize(f.size() - 20);
    cases.push_back({"pixels cut short", f, "BMP: pixel data past end of file"});
  }
  // Files built from header fields: each case changes the default fields.
  struct FieldsCase {
    const char* What;
    // A captureless lambda converts to this plain function pointer, which keeps the table a
    // constant array.
    void (*Change)(BmpFields&);
    const char* Message;
  };
  // Top-down height -8193 is reported as 8193. 16384 x 8193 = 134234112 pixels, one row past 16384
  // x 8192 = 134217728.
  const FieldsCase fieldsCases[] = {
      {"offset past the end", [](BmpFields& s) { s.Offset = 0xFFFFFFF0u, s.Pixels.assign(4, 0); },
       "BMP: pixel data past end of file"},
      {"offset inside the header", [](BmpFields& s) { s.Offset = 20, s.Pixels.assign(4, 0); },
       "BMP: pixel data offset inside the header"},
      {"2^31 squared", [](BmpFields& s) { s.Width = s.Height = 0x7FFFFFFF; },
       "BMP: image too large (2147483647 x 2147483647)"},
      // 128 M pixels, each side within the limit.
      {"pixel budget", [](BmpFields& s) { s.Width = 16384, s.Height = -8193; },
       "BMP: image too large (16384 x 8193)"},
      {"one side", [](BmpFields& s) { s.Width = 16385; }, "BMP: image too large (16385 x 1)"},
      {"no rows", [](BmpFields& s) { s.Height = 0; }, "BMP: height is zero"},
      // No room for a colour table.
      {"no colour table", [](BmpFields& s) { s.Bpp = 8, s.Pixels.assign(4, 0), s.Offset = 54; },
       "BMP: colour table missing"},
      {"bit fields at 24 bits", [](BmpFields& s) { s.Bpp = 24, s.Compression = 3; },
       "BMP: bit fields need 16 or 32 bits per pixel"},
      // The file ends with the header, where its masks should follow.
      {"masks cut short", [](BmpFields& s) { s.Bpp = 16, s.Compression = 3; },
       "BMP: colour masks past end of file"},
      {"RLE8 at 24 bits", [](BmpFields& s) { s.Bpp = 24, s.Compression = 1; }, "BMP: RLE8 needs 8 bits per pixel"},
      {"JPEG", [](BmpFields& s) { s.Compression = 4; }, "BMP: embedded JPEG or PNG is not supported"},
      {"unknown compression", [](BmpFields& s) { s.Compression = 9; }, "BMP: unsupported compression 9"},
  };
  // Each case starts from default BmpFields, so only its own Change differs from a file that
  // decodes.
  for (const FieldsCase& c : fieldsCases) {
    BmpFields s;
    c.Change(s);
    cases.push_back({c.What, BuildBmp(s), c.Message});
  }
  for (const Case& c : cases) EXPECT_EQ(DecodeError(c.File), c.Message) << c.What;
}

TEST(BmpDecode, TopDownAndBottomUp24Bit) {
  // Two rows of two pixels, blue-green-red bytes, rows padded to 8 bytes.
  const std::vector<uint8_t> rows = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0,
                                     0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0, 0};
  BmpFields s;
  s.Width = 2;
  s.Height = 2;
  s.Pixels = rows;
  // Each pixel is stored blue, green, red, so bytes 01 02 03 read as 0x030201. A positive height
  // stores the bottom row first, so the file's second row comes out on top.
  EXPECT_EQ(bmp::Decode(BuildBmp(s)).Pixels, (std::vector<uint32_t>{0x131211, 0x161514, 0x030201, 0x060504}));
  // A negative height marks top-down rows, and Decode still reports the height as positive.
  s.Height = -2;
  const bmp::Image top = bmp::Decode(BuildBmp(s));
  EXPECT_EQ(top.Height, 2);
  EXPECT_EQ(top.Pixels, (std::vector<uint32_t>{0x030201, 0x060504, 0x131211, 0x161514}));
}

TEST(BmpDecode, AcceptsAMissingPadOnTheLastRow) {
  BmpFields s;
  s.Width = 1;
  s.Height = 2;
  s.Pixels = {1, 2, 3, 0, 4, 5, 6};  // the last row's pad byte is missing
  // Bottom-up order puts the file's second row, 4 5 6, first in the decoded pixels.
  EXPECT_EQ(bmp::Decode(BuildBmp(s)).Pixels, (std::vector<uint32_t>{0x060504, 0x030201}));
}

TEST(BmpDecode, SixteenBitChannelsRepeatTheirBits) {
  BmpFields s;
  s.Width = 3;
  s.Bpp = 16;
  // 555: white, red 10000 (-> 0x84), blue 00011 (-> 0x18); pad to 8 bytes.
  s.Pixels = {0xFF, 0x7F, 0x00, 0x40, 0x03, 0x00, 0, 0};
  // Each 5-bit channel is widened to 8 bits by repeating its top bits in the low ones, so 11111
  // gives 0xFF rather than 0xF8.
  EXPECT_EQ(bmp::Decode(BuildBmp(s)).Pixels, (std::vector<uint32_t>{0xFFFFFF, 0x840000, 0x000018}));
  // 565 through bit fields: green 100000 (-> 0x82).
  s.Compression = 3;
  // The masks are red, green, blue; compression 3 makes them replace the default 555 layout.
  s.Masks = {0xF800, 0x07E0, 0x001F};
  s.Pixels = {0x00, 0x04, 0xFF, 0xFF, 0x00, 0x00, 0, 0};
  EXPECT_EQ(bmp::Decode(BuildBmp(s)).Pixels, (std::vector<uint32_t>{0x008200, 0xFFFFFF, 0x000000}));
}

TEST(BmpDecode, ThirtyTwoBitIgnoresAlpha) {
  BmpFields s;
  s.Width = 2;
  s.Bpp = 32;
  s.Pixels = {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0xFF};
  // The fourth byte is dropped whether it is 0x00 or 0xFF.
  EXPECT_EQ(bmp::Decode(BuildBmp(s)).Pixels, (std::vector<uint32_t>{0x302010, 0x605040}));
  // A v5 header with masks in another order and an alpha mask.
  s.HeaderSize = 124;
  s.Compression = 3;
  s.Masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};  // red low, blue high
  // With red in the lowest byte, bytes 10 20 30 read as red 0x10, green 0x20 and blue 0x30.
  EXPECT_EQ(bmp::Decode(BuildBmp(s)).Pixels, (std::vector<uint32_t>{0x102030, 0x405060}));
}

TEST(BmpDecode, PalettesOfEveryDepth) {
  // A colour table of 3 entries; index 3 and beyond read black.
  const std::vector<uint8_t> palette = {0x00, 0x00, 0xFF, 0, 0x00, 0xFF, 0x00, 0, 0xFF, 0x00, 0x00, 0};
  struct Case {
    uint16_t Bpp;
    std::vector<uint8_t> Row;  // indices 0, 1, 2, 3
  };
  const Case cases[] = {
      {1, {0b01000000, 0, 0, 0}},  // 1 bit: 0, 1, 0, 0
      {2, {0b00011011, 0, 0, 0}},
      {4, {0x01, 0x23, 0, 0}},
      {8, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    BmpFields s;
    s.Width = 4;
    s.Bpp = c.Bpp;
    // Only three entries are declared, so an index of 3 falls outside the table.
    s.ColorsUsed = 3;
    s.Palette = palette;
    s.Pixels = c.Row;
    // At 1 bit per pixel an index can only be 0 or 1, so the row reads red, green, red, red.
    const std::vector<uint32_t> want = c.Bpp == 1
                                           ? std::vector<uint32_t>{0xFF0000, 0x00FF00, 0xFF0000, 0xFF0000}
                                           : std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
    EXPECT_EQ(bmp::Decode(BuildBmp(s)).Pixels, want) << c.Bpp << " bits";
  }
}

TEST(BmpDecode, Os2CoreHeaderWithThreeBytePalette) {
  BmpFields s;
  s.HeaderSize = 12;
  s.Width = 2;
  s.Bpp = 1;
  s.Palette = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  s.Pixels = {0b01000000, 0, 0, 0};
  const bmp::Image img = bmp::Decode(BuildBmp(s));
  // OS/2 core palette entries are 3 bytes with no reserved byte: 10 20 30 is entry 0, read as
  // 0x302010.
  EXPECT_EQ(img.Pixels, (std::vector<uint32_t>{0x302010, 0x605040}));
  EXPECT_EQ(img.BitsPerPixel, 1);
}

// RLE: the colour table maps index n to 0x0000nn, so pixels show their index.
BmpFields RleFile(int width, int height, uint16_t bpp, std::vector<uint8_t> data) {
  BmpFields s;
  s.Width = width;
  s.Height = height;
  s.Bpp = bpp;
  // Compression 1 is RLE8 and 2 is RLE4.
  s.Compression = bpp == 8 ? 1 : 2;
  // A full table of 2^bpp entries whose blue byte is the index, so each decoded pixel equals the
  // index that painted it.
  for (int i = 0; i < (1 << bpp); ++i) s.Palette.insert(s.Palette.end(), {uint8_t(i), 0, 0, 0});
  s.Pixels = std::move(data);
  return s;
}

TEST(BmpDecode, Rle8RunsAbsoluteRunsAndDeltas) {
  // Bottom row: run of 2 x 7, absolute 3 pixels (9, 8, 7 + pad), end of line.
  // Top row: delta (+1, +0) skips one pixel (stays black), run of 2 x 5, end of bitmap.
  const BmpFields s = RleFile(5, 2, 8, {2, 7, 0, 3, 9, 8, 7, 0, 0, 0, 0, 2, 1, 0, 2, 5, 0, 1});
  // Decoded output starts with the top row, 0 5 5 0 0, then the bottom row, 7 7 9 8 7; the pixel
  // the delta skips reads index 0.
  EXPECT_EQ(bmp::Decode(BuildBmp(s)).Pixels, (std::vector<uint32_t>{0, 5, 5, 0, 0, 7, 7, 9, 8, 7}));
}

TEST(BmpDecode, Rle4AlternatesNibbles) {
  // Run of 5 pixels of 0x12 -> 1 2 1 2 1; absolute 3 pixels 0x34 0x50 (+ pad) -> 3 4 5.
  const BmpFields s = RleFile(8, 1, 4, {5, 0x12, 0, 3, 0x34, 0x50, 0, 1});
  EXPECT_EQ(bmp::Decode(BuildBmp(s)).Pixels, (std::vector<uint32_t>{1, 2, 1, 2, 1, 3, 4, 5}));
}

TEST(BmpDecode, RleFaults) {
  // A run longer than its row is cut at the row's end.
  EXPECT_EQ(bmp::Decode(BuildBmp(RleFile(3, 1, 8, {6, 4, 0, 1}))).Pixels, (std::vector<uint32_t>{4, 4, 4}));
  // A delta of +4 columns from x=0 in a 3-wide row, and one of +2 rows in a 1-row image, both
  // leave the image.
  EXPECT_EQ(DecodeError(BuildBmp(RleFile(3, 1, 8, {0, 2, 4, 0, 0, 1}))), "BMP: RLE delta leaves the image");
  EXPECT_EQ(DecodeError(BuildBmp(RleFile(3, 1, 8, {0, 2, 0, 2, 0, 1}))), "BMP: RLE delta leaves the image");
  // An end of line on the only row, followed by a run, leaves no row for the run to paint.
  EXPECT_EQ(DecodeError(BuildBmp(RleFile(3, 1, 8, {0, 0, 1, 4, 0, 1}))), "BMP: RLE data past the last row");
  // A run with no end mark, an absolute run of 5 backed by only 2 bytes, and a delta missing its
  // second byte all run out of data.
  EXPECT_EQ(DecodeError(BuildBmp(RleFile(3, 1, 8, {1, 4}))), "BMP: RLE data past end of file");
  EXPECT_EQ(DecodeError(BuildBmp(RleFile(3, 1, 8, {0, 5, 1, 2}))), "BMP: RLE data past end of file");
  EXPECT_EQ(DecodeError(BuildBmp(RleFile(3, 1, 8, {0, 2, 1}))), "BMP: RLE data past end of file");
}

// A header may declare far more pixels than its data can fill: the decoder refuses
// before it allocates them. RLE paints at most 255 pixels per two bytes.
TEST(BmpDecode, BombsAreRefusedBeforeTheyAllocate) {
  struct Case {
    const char* What;
    BmpFields Fields;
    const char* Message;  // nullptr: reads
  };
  BmpFields raw;
  raw.Width = raw.Height = 8000;
  raw.Pixels.assign(40, 0);
  BmpFields rawOneShort;  // 16384 x 4096 at one bit: everything but the last byte
  rawOneShort.Width = 16384;
  rawOneShort.Height = 4096;
  rawOneShort.Bpp = 1;
  rawOneShort.Palette = {0, 0, 0, 0, 255, 255, 255, 0};
  // A 1-bit row of 16384 pixels is 2048 bytes, already a multiple of 4, so the image needs 8388608
  // bytes and gets one fewer.
  rawOneShort.Pixels.assign(size_t(16384 / 8) * 4096 - 1, 0);
  const std::vector<uint8_t> twoRuns = {255, 3, 255, 3, 0, 1};  // 6 bytes: at most 765 pixels
  const Case cases[] = {
      {"RLE8 8000 x 8000 from an end mark", RleFile(8000, 8000, 8, {0, 1}),
       "BMP: RLE data of 2 bytes cannot fill 8000 x 8000 pixels"},
      {"RLE4 16384 x 4096", RleFile(16384, 4096, 4, {0, 0, 0, 1}),
       "BMP: RLE data of 4 bytes cannot fill 16384 x 4096 pixels"},
      {"RLE8 without data", RleFile(1, 1, 8, {}), "BMP: RLE data of 0 bytes cannot fill 1 x 1 pixels"},
      {"RLE8 as much as the runs paint", RleFile(765, 1, 8, twoRuns), nullptr},
      {"RLE8 one pixel more", RleFile(766, 1, 8, twoRuns), "BMP: RLE data of 6 bytes cannot fill 766 x 1 pixels"},
      {"24-bit 8000 x 8000 from 40 bytes", raw, "BMP: pixel data past end of file"},
      {"1-bit, last byte missing", rawOneShort, "BMP: pixel data past end of file"},
  };
  for (const Case& c : cases) {
    // A null Message marks the one case that must decode.
    if (c.Message) {
      EXPECT_EQ(DecodeError(BuildBmp(c.Fields)), c.Message) << c.What;
    } else {
      const bmp::Image img = bmp::Decode(BuildBmp(c.Fields));
      EXPECT_EQ(img.Pixels.size(), size_t(img.Width) * size_t(img.Height)) << c.What;
      // The two runs paint pixels 0 to 509 with index 3. Pixel 510 was never painted and reads 0,
      // even though the byte budget admitted the full 765-pixel row.
      EXPECT_EQ(img.Pixels[509], 3u) << c.What;
      EXPECT_EQ(img.Pixels[510], 0u) << c.What;
    }
  }
}

// ---------------------------------------------------------------------------
// Encoding

uint32_t Le32(const std::vector<uint8_t>& f, size_t at) {
  // Reads a little-endian 32-bit field. The index is not checked, so callers assert the file size
  // first.
  return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

TEST(BmpEncode, WritesTheHeadersOurSkinsCarry) {
  std::vector<uint32_t> pixels(17 * 17, 0x123456);
  struct Case {
    int Bpp;
    uint32_t FileSize, ImageSize;
  };
  // At 32 bits, 17 x 17 x 4 = 1156 bytes, plus the 54-byte headers, gives 1210. At 24 bits, a
  // 51-byte row pads to 52, and 52 x 17 = 884, plus 54, gives 938.
  for (const Case c : {Case{32, 1210, 1156}, Case{24, 938, 884}}) {
    SCOPED_TRACE(c.Bpp);
    const std::vector<uint8_t> f = bmp::Encode(pixels.data(), 17, 17, 17, c.Bpp);
    ASSERT_EQ(f.size(), c.FileSize);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(Le32(f, 2), c.FileSize);
    // The two reserved 16-bit fields read as one zero word.
    EXPECT_EQ(Le32(f, 6), 0u);
    EXPECT_EQ(Le32(f, 10), 54u);
    EXPECT_EQ(Le32(f, 14), 40u);
    EXPECT_EQ(Le32(f, 18), 17u);
    EXPECT_EQ(Le32(f, 22), 17u);
    EXPECT_EQ(Le32(f, 26), 1u | uint32_t(c.Bpp) << 16);  // planes, bits per pixel
    EXPECT_EQ(Le32(f, 30), 0u);                          // BI_RGB
    EXPECT_EQ(Le32(f, 34), c.ImageSize);
    // Bytes 38 and 42 are the horizontal and vertical resolution fields, and 46 and 50 the
    // colours-used and important-colours counts.
    EXPECT_EQ(Le32(f, 38), 2834u);
    EXPECT_EQ(Le32(f, 42), 2834u);
    EXPECT_EQ(Le32(f, 46), 0u);
    EXPECT_EQ(Le32(f, 50), 0u);
  }
}

TEST(BmpEncode, RowsGoBottomUpPaddedToFourBytes) {
  const std::vector<uint32_t> pixels = {0x010203, 0x040506, 0xAABBCC, 0xDDEEFF};  // 2 x 2
  const std::vector<uint8_t> f = bmp::Encode(pixels.data(), 2, 2, 2, 24);
  const std::vector<uint8_t> data(f.begin() + 54, f.end());
  // The bottom row, AABBCC and DDEEFF, comes first, each pixel as blue, green, red. The 6-byte row
  // is padded with two zeros to 8.
  EXPECT_EQ(data, (std::vector<uint8_t>{0xCC, 0xBB, 0xAA, 0xFF, 0xEE, 0xDD, 0, 0, 0x03, 0x02, 0x01, 0x06,
                                        0x05, 0x04, 0, 0}));
  const std::vector<uint8_t> f32 = bmp::Encode(pixels.data(), 2, 2, 2, 32);
  // At 32 bits the fourth byte of each pixel is written as 0, and rows need no padding.
  EXPECT_EQ(std::vector<uint8_t>(f32.begin() + 54, f32.begin() + 62),
            (std::vector<uint8_t>{0xCC, 0xBB, 0xAA, 0, 0xFF, 0xEE, 0xDD, 0}));
}

TEST(BmpEncode, RoundTripsThroughTheDecoder) {
  // A fixed seed makes any failing size and depth reproducible.
  std::mt19937 rng(7);
  for (int bpp : {24, 32})
    for (auto [w, h] : {std::pair{1, 1}, {3, 5}, {17, 17}, {64, 3}}) {
      std::vector<uint32_t> pixels(size_t(w * h));
      // The top byte is cleared because decoding drops alpha and the comparison would otherwise
      // fail.
      for (uint32_t& p : pixels) p = rng() & 0xFFFFFF;
      const bmp::Image img = bmp::Decode(bmp::Encode(pixels.data(), w, h, w, bpp));
      EXPECT_EQ(img.Pixels, pixels) << bpp << " " << w << "x" << h;
      EXPECT_EQ(img.BitsPerPixel, bpp);
    }
}

TEST(BmpEncode, UsesTheStrideAndWritesNothingForAnEmptyImage) {
  // With a stride of 3, the 99 after each two-pixel row must be skipped, not written.
  const std::vector<uint32_t> pixels = {1, 2, 99, 3, 4, 99};  // 2x2 with a stride of 3
  EXPECT_EQ(bmp::Decode(bmp::Encode(pixels.data(), 2, 2, 3, 32)).Pixels, (std::vector<uint32_t>{1, 2, 3, 4}));
  // A zero-sized image yields an empty vector, not a header with no pixels.
  EXPECT_TRUE(bmp::Encode(nullptr, 0, 0, 0, 32).empty());
  // Depth 8 is refused with Exception.
  EXPECT_THROW(bmp::Encode(pixels.data(), 2, 2, 2, 8), Exception);
}

}  // namespace
