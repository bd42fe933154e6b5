// The tray icon's image at the sizes trays ask for: its own pixels at its own
// size, the pictures' filter above it, an area average below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tray/CoolTrayIcon.h"

namespace {

// Returns the byte at bit offset shift, for example Channel(0x80FF0000, 24) is 0x80 (128); the
// tests pass 24 for alpha and 16, 8 and 0 for the three colour bytes.
int Channel(uint32_t p, int shift) {
  return static_cast<int>((p >> shift) & 0xFF);
}

// 16 x 16: an opaque disc shaded from red to blue, a soft rim, transparent around it.
std::vector<uint32_t> Disc() {
  std::vector<uint32_t> px(256, 0);
  // The centre is 7.5,7.5, so the disc sits symmetrically on the 16-pixel grid; pixels outside
  // radius 6 keep 0, which is transparent with no colour.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const double dx = x - 7.5, dy = y - 7.5, r2 = dx * dx + dy * dy;
      // No channel spills into the next byte: red runs from 255 at x = 0 down to 30 at x = 15,
      // green reaches 180 at y = 15, and blue reaches 225 at x = 15.
      const uint32_t rgb = uint32_t(255 - 15 * x) << 16 | uint32_t(12 * y) << 8 | uint32_t(15 * x);
      // r2 <= 25 is within radius 5 and fully opaque; for example (7,7) gives 0.25 + 0.25 = 0.5.
      // Between radius 5 and 6 the rim gets alpha 0x80; for example (2,7) gives 30.25 + 0.25 =
      // 30.5.
      if (r2 <= 25)
        px[size_t(y * 16 + x)] = 0xFF000000u | rgb;
      else if (r2 <= 36)
        px[size_t(y * 16 + x)] = 0x80000000u | rgb;
    }
  return px;
}

// Builds a tightly packed view, so width and stride are the same value.
os::PixelView View(const std::vector<uint32_t>& px, int w, int h) {
  return os::PixelView{px.data(), w, h, w};
}

TEST(TrayImageAt, AtItsOwnSizeTheImageItself) {
  const std::vector<uint32_t> disc = Disc();
  // At the image's own size the output must match the input exactly, pixel for pixel, with no
  // filtering.
  EXPECT_EQ(TrayImageAt(View(disc, 16, 16), 16), disc);
  // A stride wider than the image: only the image's columns are read.
  std::vector<uint32_t> wide(16 * 20, 0xDEADBEEF);
  // Each 16-pixel row goes to the start of a 20-pixel row, so columns 16 to 19 keep the filler,
  // and the comparison below fails if any of them is read.
  for (int y = 0; y < 16; ++y) std::copy_n(disc.begin() + y * 16, 16, wide.begin() + y * 20);
  EXPECT_EQ(TrayImageAt(os::PixelView{wide.data(), 16, 16, 20}, 16), disc);
}

TEST(TrayImageAt, TwiceIsFilteredNotBlocksAndShrinksBackToNearlyTheImage) {
  const std::vector<uint32_t> disc = Disc();
  const std::vector<uint32_t> big = TrayImageAt(View(disc, 16, 16), 32);
  ASSERT_EQ(big.size(), 32u * 32u);
  // Doubling by copying would make every 2 x 2 block uniform; 64 is a quarter of the 256 blocks.
  int blocksUnlike = 0;
  for (int y = 0; y < 32; y += 2)
    for (int x = 0; x < 32; x += 2) {
      const uint32_t p = big[size_t(y * 32 + x)];
      if (big[size_t(y * 32 + x + 1)] != p || big[size_t((y + 1) * 32 + x)] != p ||
          big[size_t((y + 1) * 32 + x + 1)] != p)
        ++blocksUnlike;
    }
  EXPECT_GT(blocksUnlike, 64) << "a 2 x 2 block copy";
  // Shrinking the doubled image back by area averaging should land close to the disc, within 32 on
  // any channel.
  const std::vector<uint32_t> back = TrayImageAt(View(big, 32, 32), 16);
  ASSERT_EQ(back.size(), disc.size());
  int worst = 0, total = 0;
  for (size_t i = 0; i < disc.size(); ++i)
    for (int shift : {24, 16, 8, 0}) {
      // Colour counts where the pixel shows.
      if (shift != 24 && (disc[i] >> 24) == 0) continue;
      const int d = std::abs(Channel(back[i], shift) - Channel(disc[i], shift));
      worst = std::max(worst, d);
      total += d;
    }
  EXPECT_LE(worst, 32);
  // 1024 is 256 pixels times 4 channels, so this bounds the mean error per channel; skipped colour
  // channels still count in the denominator as zero.
  EXPECT_LE(total / 1024.0, 2.5);
}

TEST(TrayImageAt, OtherSizesAreOpaqueOverTheImageAndTransparentAwayFromIt) {
  const std::vector<uint32_t> disc = Disc();
  // Anything outside the 16 x 16 source counts as transparent, so the edges of the output are held
  // to the same rule.
  auto alphaOf = [&](int x, int y) {
    return x < 0 || y < 0 || x > 15 || y > 15 ? 0 : Channel(disc[size_t(y * 16 + x)], 24);
  };
  // Sizes below, above and between the multiples of 16, including the odd 61.
  for (int size : {8, 22, 24, 48, 61}) {
    const std::vector<uint32_t> out = TrayImageAt(View(disc, 16, 16), size);
    ASSERT_EQ(out.size(), size_t(size) * size_t(size)) << size;
    int checked = 0;
    // A device pixel's centre lies at source coordinate (x + 0.5) * 16 / size, worked out in
    // integers as (2x + 1) * 16 / (2 * size); for size 24, x = 0 gives 16 / 48 = 0 and x = 23
    // gives 752 / 48 = 15.
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        // The source pixel under the device pixel's centre, and its neighbours.
        const int sx = (2 * x + 1) * 16 / (2 * size), sy = (2 * y + 1) * 16 / (2 * size);
        int least = 255, most = 0;
        // The 5 x 5 window lets the filter reach two source pixels either way before a pixel
        // counts as fully inside or fully outside the disc.
        for (int j = -2; j <= 2; ++j)
          for (int i = -2; i <= 2; ++i) {
            least = std::min(least, alphaOf(sx + i, sy + j));
            most = std::max(most, alphaOf(sx + i, sy + j));
          }
        const int alpha = Channel(out[size_t(y * size + x)], 24);
        if (least == 255) {
          EXPECT_EQ(alpha, 255) << size << ": " << x << "," << y;
          ++checked;
        }
        // Far from the disc the whole pixel must be 0: colour as well as alpha.
        if (most == 0) {
          EXPECT_EQ(out[size_t(y * size + x)], 0u) << size << ": " << x << "," << y;
          ++checked;
        }
      }
    // Requires at least an eighth of the pixels to fall into one of the two cases, so that the
    // loop actually checks something.
    EXPECT_GT(checked, size * size / 8) << size;
  }
}

TEST(TrayImageAt, ATransparentPixelsColourDoesNotBleedIntoItsNeighbours) {
  // Opaque white beside transparent black: whatever shows stays white.
  std::vector<uint32_t> px(16 * 16, 0);
  // The left 8 columns are opaque white, and the right 8 stay at 0.
  for (int y = 0; y < 16; ++y) std::fill_n(px.begin() + y * 16, 8, 0xFFFFFFFFu);
  for (int size : {1, 8, 24, 48}) {
    const std::vector<uint32_t> out = TrayImageAt(View(px, 16, 16), size);
    ASSERT_EQ(out.size(), size_t(size) * size_t(size));
    for (uint32_t p : out) {
      // Only pixels that show are checked; colour from the zero-alpha pixels must get no weight in
      // any mix.
      if (p >> 24) {
        EXPECT_EQ(p & 0xFFFFFF, 0xFFFFFFu) << size << ": " << std::hex << p;
      }
    }
  }
  // At size 1 the average covers the whole image: half of it is opaque, so alpha is 0x80 and the
  // colour stays white.
  EXPECT_EQ(TrayImageAt(View(px, 16, 16), 1), std::vector<uint32_t>{0x80FFFFFFu});
}

TEST(TrayImageAt, AnOblongKeepsItsAspectInTheMiddle) {
  const std::vector<uint32_t> px(16 * 8, 0xFF00FF00u);
  // The longer side sets the scale: 16 to 32 doubles it, so the 8 rows become 16 rows at rows 8 to
  // 23, with transparent rows above and below.
  const std::vector<uint32_t> out = TrayImageAt(View(px, 16, 8), 32);
  ASSERT_EQ(out.size(), 32u * 32u);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      EXPECT_EQ(out[size_t(y * 32 + x)], y >= 8 && y < 24 ? 0xFF00FF00u : 0u) << x << "," << y;
  // At its own width: its own pixels, centred.
  const std::vector<uint32_t> same = TrayImageAt(View(px, 16, 8), 16);
  // Scale 1: all 128 source pixels appear unchanged, and (16 - 8) / 2 = 4 transparent rows sit
  // above them.
  EXPECT_EQ(std::count(same.begin(), same.end(), 0xFF00FF00u), 16 * 8);
  // Row 4 is the image's first row, and row 3 is still padding.
  EXPECT_EQ(same[size_t(4 * 16)], 0xFF00FF00u);
  EXPECT_EQ(same[size_t(3 * 16)], 0u);
}

TEST(TrayImageAt, NothingForNoImageOrASizeOutOfReach) {
  const std::vector<uint32_t> px(4, 0xFFFFFFFFu);
  // A default view has no pixels, so the result is an empty vector rather than a transparent
  // image.
  EXPECT_TRUE(TrayImageAt(os::PixelView{}, 16).empty());
  EXPECT_TRUE(TrayImageAt(os::PixelView{px.data(), 0, 2, 2}, 16).empty());
  EXPECT_TRUE(TrayImageAt(View(px, 2, 2), 0).empty());
  EXPECT_TRUE(TrayImageAt(View(px, 2, 2), -3).empty());
  // Sizes below 1 or above 1024 give an empty result, and 1024 itself is still produced in full.
  EXPECT_TRUE(TrayImageAt(View(px, 2, 2), 1025).empty());
  EXPECT_EQ(TrayImageAt(View(px, 2, 2), 1024).size(), 1024u * 1024u);
}

}  // namespace
