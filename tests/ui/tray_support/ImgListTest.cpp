// TImageList: building a list, its images as icons, and its stream form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ImgList.h"

namespace {

// Reads a little-endian value at byte offset at; U16 below does the same for two bytes.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] | b[at + 1] << 8);
}

// Image i: a solid colour of its own with a transparent top-left pixel.
uint32_t Colour(int i) {
  // Colours are 0x00RRGGBB multiples: image 0 is 0x102030, image 3 is 0x4080C0.
  return 0x102030u * uint32_t(i + 1);
}

// Five 16 x 16 frames, added one by one as the form designer does.
void AddFrames(TImageList& list, int n = 5) {
  // A white mask pixel marks transparency, so only (0,0) of each frame is clear. Add returns the
  // new image's index, the count before it.
  for (int i = 0; i < n; ++i) {
    TBitmap image(16, 16), mask(16, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        image.ScanLine(y)[x] = Colour(i);
        mask.ScanLine(y)[x] = (x == 0 && y == 0) ? 0xFFFFFF : 0x000000;
      }
    const int next = list.Count();
    EXPECT_EQ(list.Add(&image, &mask), next);
  }
}

// 12816 = 28 header bytes + 12342 for the colour bitmap (54 header bytes + 64 x 48 x 4) + 446 for
// the mask (62 header and palette bytes + 48 rows of 8). Room for 9 images at 4 per row takes 3
// rows, hence 64 x 48.
TEST(ImageList, FiveFramesStreamAs12816BytesInTheCommonFormat) {
  TImageList list(nullptr);
  AddFrames(list);
  const std::vector<uint8_t> b = list.SaveToBytes();
  ASSERT_EQ(b.size(), 12816u);
  // The header.
  EXPECT_EQ(b[0], 'I');
  EXPECT_EQ(b[1], 'L');
  EXPECT_EQ(U16(b, 2), 0x0101);
  EXPECT_EQ(U16(b, 4), 5);  // in use
  EXPECT_EQ(U16(b, 6), 9);  // room for
  EXPECT_EQ(U16(b, 8), 4);  // growth step
  EXPECT_EQ(U16(b, 10), 16);
  EXPECT_EQ(U16(b, 12), 16);
  EXPECT_EQ(U32(b, 14), 0xFFFFFFFFu);  // no background colour
  EXPECT_EQ(U16(b, 18), 0x00FF);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(U16(b, 20 + 2 * i), 0xFFFF);
  // The colour strip: 64 x 48, 32 bits, no palette.
  EXPECT_EQ(b[28], 'B');
  EXPECT_EQ(U32(b, 28 + 2), 12342u);
  EXPECT_EQ(U32(b, 28 + 10), 54u);
  EXPECT_EQ(U32(b, 28 + 14), 40u);
  EXPECT_EQ(U32(b, 28 + 18), 64u);
  EXPECT_EQ(U32(b, 28 + 22), 48u);
  EXPECT_EQ(U16(b, 28 + 28), 32);
  // The mask strip: 64 x 48, 1 bit, black and white.
  const size_t m = 28 + 12342;
  EXPECT_EQ(b[m], 'B');
  EXPECT_EQ(U32(b, m + 2), 446u);
  EXPECT_EQ(U32(b, m + 10), 62u);
  EXPECT_EQ(U32(b, m + 18), 64u);
  EXPECT_EQ(U32(b, m + 22), 48u);
  EXPECT_EQ(U16(b, m + 28), 1);
  EXPECT_EQ(U32(b, m + 54), 0x000000u);
  EXPECT_EQ(U32(b, m + 58), 0xFFFFFFu);
  // Image 1 sits in the second column of the top row: the last row in the file.
  // Its top-left pixel is transparent, the one beside it opaque.
  const size_t topRow = m + 62 + 47 * 8;
  EXPECT_EQ(b[topRow + 2], 0x80);
}

// Reading restores count 5 and room 9 along with the pixels, so writing again gives the same
// bytes.
TEST(ImageList, StreamRoundTripsByteForByte) {
  TImageList list(nullptr);
  AddFrames(list);
  const std::vector<uint8_t> bytes = list.SaveToBytes();

  TImageList read(nullptr);
  read.LoadFromBytes(bytes);
  EXPECT_EQ(read.Count(), 5);
  EXPECT_EQ(read.Capacity(), 9);
  EXPECT_EQ(read.SaveToBytes(), bytes);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(read.ImagePixels(i), list.ImagePixels(i)) << i;

  // A change writes the list anew, in the same form.
  read.Add(nullptr, nullptr);  // adds nothing, changes nothing
  EXPECT_EQ(read.SaveToBytes(), bytes);
  TImageList grown(nullptr);
  grown.LoadFromBytes(bytes);
  // The added frame is Colour(0), so image 5 of the list read back equals image 0 of the first
  // list.
  AddFrames(grown, 1);
  EXPECT_EQ(grown.Count(), 6);
  TImageList again(nullptr);
  again.LoadFromBytes(grown.SaveToBytes());
  EXPECT_EQ(again.ImagePixels(5), list.ImagePixels(0));
  EXPECT_EQ(again.ImagePixels(4), list.ImagePixels(4));
}

// Image 3's top-left pixel is 0 and the rest is Colour(3) made opaque. An index outside 0 to 4
// empties an icon that held image 0 just before.
TEST(ImageList, GetIconGivesTheImageOrLeavesTheIconEmpty) {
  TImageList list(nullptr);
  AddFrames(list);
  TIcon icon;
  list.GetIcon(3, icon);
  ASSERT_EQ(icon.Width(), 16);
  EXPECT_EQ(icon.Pixels()[0], 0u);
  EXPECT_EQ(icon.Pixels()[1], 0xFF000000u | Colour(3));
  for (int outside : {-1, 5, 100}) {
    list.GetIcon(0, icon);
    list.GetIcon(outside, icon);
    EXPECT_TRUE(icon.Empty()) << outside;
  }
}

// A 40-wide strip gives two 16-wide images; the last 8 columns are dropped. AddMasked clears every
// 0xFF00FF pixel: all of image 0, and in image 1 the stray pixel at strip x 20, which is x 4, row
// 5. It returns the first new index, and an image narrower than 16 gives -1 and adds nothing.
TEST(ImageList, AddTakesEveryImageAcrossAndMasksByColour) {
  TImageList list(nullptr);
  TBitmap strip(40, 16);  // two images and a rest too narrow for a third
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 40; ++x) strip.ScanLine(y)[x] = x < 16 ? 0xFF00FF : 0x00FF00;
  strip.ScanLine(5)[20] = 0xFF00FF;
  EXPECT_EQ(list.AddMasked(&strip, clFuchsia), 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.ImagePixels(0)[0], 0u);
  EXPECT_EQ(list.ImagePixels(1)[0], 0xFF00FF00u);
  EXPECT_EQ(list.ImagePixels(1)[5 * 16 + 4], 0u);
  TBitmap narrow(8, 16);
  EXPECT_EQ(list.Add(&narrow, nullptr), -1);
  EXPECT_EQ(list.Count(), 2);
}

TEST(ImageList, SizeChangesEmptyTheListAndAreStoredOnlyWhenNot16) {
  // The list is written as a component, and its text is searched for the property names.
  const auto written = [](TImageList& list) {
    TMemoryStream stream;
    TWriter writer(stream);
    writer.WriteComponent(&list);
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
  };
  TImageList list(nullptr);
  list.SetName("ImageList1");
  AddFrames(list);
  std::string s = written(list);
  EXPECT_EQ(s.find("Width"), std::string::npos);
  EXPECT_EQ(s.find("Height"), std::string::npos);
  EXPECT_NE(s.find("Bitmap"), std::string::npos);
  // Changing the size empties the list, leaving room for 5; with no images, Bitmap is not written.
  list.SetWidth(32);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 5);
  s = written(list);
  EXPECT_NE(s.find("Width"), std::string::npos);
  EXPECT_EQ(s.find("Bitmap"), std::string::npos);  // nothing to store
  // Heights 0 and 257 are refused.
  EXPECT_THROW(list.SetHeight(0), Exception);
  EXPECT_THROW(list.SetHeight(257), Exception);
}

TEST(ImageList, EveryCutShortStreamIsRefused) {
  TImageList list(nullptr);
  AddFrames(list, 1);
  const std::vector<uint8_t> bytes = list.SaveToBytes();
  // Every length in the first and last 100 bytes is tried, and every 97th in between.
  for (size_t n = 0; n < bytes.size(); n += (n < 100 || n > bytes.size() - 100) ? 1 : 97) {
    TImageList read(nullptr);
    EXPECT_THROW(read.LoadFromBytes(std::span(bytes).first(n)), Exception) << n << " bytes";
    EXPECT_EQ(read.Count(), 0);
  }
}

TEST(ImageList, BrokenStreamsAreRefusedWithTheirFault) {
  TImageList list(nullptr);
  AddFrames(list);
  const std::vector<uint8_t> good = list.SaveToBytes();
  // Offsets of the colour bitmap and the mask bitmap in the five-frame stream.
  const size_t colour = 28, mask = 28 + 12342;
  const auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + ptrdiff_t(at));
    return b;
  };
  struct Case {
    std::string name;
    std::vector<uint8_t> data;
    std::string fault;
  } cases[] = {
      {"magic", patched(0, {'X'}), "does not start with \"IL\""},
      {"version", patched(2, {0x00, 0x06}), "version 0x0600"},
      {"more in use than room", patched(4, {10}), "10 images in use"},
      {"negative in use", patched(4, {0xFF, 0xFF}), "-1 images in use"},
      {"no room", patched(6, {0, 0}), "room for 0"},
      {"room far too large", patched(6, {0xFF, 0x7F}), "too large"},
      {"room larger than the strip", patched(6, {13}), "the header asks for 64 x 64"},
      {"image width 0", patched(10, {0}), "image size 0 x 16"},
      {"image height 300", patched(12, {0x2C, 1}), "image size 16 x 300"},
      {"colour bitmap signature", patched(colour, {'X'}), "does not start with \"BM\""},
      {"colour header size", patched(colour + 14, {12}), "header size 12"},
      {"colour pixel offset", patched(colour + 10, {60}), "not right after its palette"},
      {"colour wider than the data", patched(colour + 18, {128}), "needs"},
      {"colour width 0", patched(colour + 18, {0}), "size 0 x 48"},
      {"colour height far too large", patched(colour + 22, {0, 0, 0, 0x40}), "size 64 x 1073741824"},
      {"colour depth", patched(colour + 28, {3}), "3 bits per pixel"},
      {"colour compressed", patched(colour + 30, {1}), "compressed"},
      {"colour strip of another size", patched(colour + 22, {16}), "the colour bitmap is 64 x 16"},
      {"mask palette", patched(mask + 46, {3}), "palette of 3 colours"},
      {"mask missing", std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(mask)),
       "mask bitmap is missing"},
  };
  // In use may not exceed room (10 > 9), and 0xFFFF counts as -1. Room 13 takes 4 rows, 64 x 64,
  // against a 48-row strip. 0x40000000 is 1073741824 rows, and a pixel offset of 60 misses the 54
  // that end the header. Each failure starts with "Image list: " and leaves the list empty at
  // width 16.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageList read(nullptr);
    try {
      read.LoadFromBytes(c.data);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("Image list: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(read.Count(), 0);
    EXPECT_EQ(read.Width(), 16);
  }
}

// With the mask strip cut off and flags 0xFE, the list loads without a mask, every pixel opaque,
// and writes back the same bytes.
TEST(ImageList, AListWithoutMaskHasNoMaskStrip) {
  TImageList list(nullptr);
  AddFrames(list);
  std::vector<uint8_t> bytes = list.SaveToBytes();
  bytes.resize(28 + 12342);
  bytes[18] = 0xFE;  // device-dependent colour, no mask
  TImageList read(nullptr);
  read.LoadFromBytes(bytes);
  EXPECT_EQ(read.ImagePixels(0)[0], 0xFF000000u | Colour(0));  // opaque everywhere
  EXPECT_EQ(read.SaveToBytes(), bytes);
}

}  // namespace
