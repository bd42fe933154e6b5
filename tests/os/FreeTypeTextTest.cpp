/*
 * Checks the FreeType engine behind os::freetype::Engine(): its libraries load on the first
 * Measure and not at start; captions measure and render; the form font has the expected height;
 * and empty or malformed UTF-8 gives consistent results. Measure returns a TextExtent, and Render
 * returns a TextMask with one coverage byte per pixel, so the tests compare the two extents and
 * the Coverage size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "os/Os.h"
#include "os/freetype/FreeTypeText.h"

namespace {

// Scans the process's memory map line by line for a substring, so names with a version suffix
// count too.
bool Mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(library) != std::string::npos) return true;
  return false;
}

// Taken before main, before any test had a chance to draw text.
const bool kFreeTypeAtStart = Mapped("libfreetype.so");
// Namespace-scope constants are initialised before main, so these record whether the libraries
// were mapped before any test ran.
const bool kFontconfigAtStart = Mapped("libfontconfig.so");

// A negative height, as in the form's stored font; the last check of
// FormFontHasTheStoredTextHeight shows that a positive height is taken as the cell height instead.
const os::FontSpec kForm{"MS Sans Serif", -11, 0};

bool AnyInk(const os::TextMask& m) {
  return std::any_of(m.Coverage.begin(), m.Coverage.end(), [](uint8_t v) { return v != 0; });
}

TEST(FreeTypeText, LibrariesAreLoadedOnFirstUseOnly) {
  EXPECT_FALSE(kFreeTypeAtStart);
  EXPECT_FALSE(kFontconfigAtStart);
  // Tests share one process, so the library may already be mapped; only a change caused by
  // Engine() itself fails here.
  const bool before = Mapped("libfreetype.so");  // true if an earlier test in this process drew text
  os::Text& engine = os::freetype::Engine();
  EXPECT_EQ(Mapped("libfreetype.so"), before);  // getting the engine is not using it
  engine.Measure(kForm, "Выход");
  EXPECT_TRUE(Mapped("libfreetype.so"));
  EXPECT_TRUE(Mapped("libfontconfig.so"));
}

TEST(FreeTypeText, CyrillicCaptionsRender) {
  for (const char* caption : {"Показать", "Спрятать", "Выход"}) {
    const os::TextExtent e = os::freetype::Engine().Measure(kForm, caption);
    const os::TextMask m = os::freetype::Engine().Render(kForm, caption);
    EXPECT_EQ(m.Extent.Width, e.Width) << caption;
    EXPECT_EQ(m.Extent.Height, e.Height) << caption;
    EXPECT_GT(e.Width, 20) << caption;
    // One coverage byte per pixel of the measured extent.
    ASSERT_EQ(m.Coverage.size(), size_t(e.Width) * e.Height) << caption;
    EXPECT_TRUE(AnyInk(m)) << caption;
    // Antialiased: some coverage is partial.
    EXPECT_TRUE(
        std::any_of(m.Coverage.begin(), m.Coverage.end(), [](uint8_t v) { return v > 0 && v < 255; }));
  }
}

TEST(FreeTypeText, FormFontHasTheStoredTextHeight) {
  const os::TextExtent e = os::freetype::Engine().Measure(kForm, "Wg");
  std::printf("MS Sans Serif -11: height %d ascent %d\n", e.Height, e.Ascent);
  EXPECT_NEAR(e.Height, 13, 1);
  EXPECT_GT(e.Ascent, e.Height / 2);
  EXPECT_LT(e.Ascent, e.Height);
  // A positive height is the cell height.
  EXPECT_EQ(os::freetype::Engine().Measure({"MS Sans Serif", 20, 0}, "Wg").Height, 20);
}

TEST(FreeTypeText, EmptyStringIsZeroWide) {
  // No text has no width but still has a line height, and its mask has no pixels.
  const os::TextExtent e = os::freetype::Engine().Measure(kForm, "");
  EXPECT_EQ(e.Width, 0);
  EXPECT_GT(e.Height, 0);
  const os::TextMask m = os::freetype::Engine().Render(kForm, "");
  EXPECT_EQ(m.Extent.Width, 0);
  EXPECT_TRUE(m.Coverage.empty());
}

TEST(FreeTypeText, MalformedUtf8BecomesReplacementCharacters) {
  os::Text& t = os::freetype::Engine();
  // The replacement character's width is the unit here: each malformed input must measure as a
  // whole count of it.
  const int replacement = t.Measure(kForm, "\xEF\xBF\xBD").Width;
  const int a = t.Measure(kForm, "a").Width;
  ASSERT_GT(replacement, 0);
  EXPECT_EQ(t.Measure(kForm, "\xFF").Width, replacement);
  EXPECT_EQ(t.Measure(kForm, "\xD0").Width, replacement);              // cut off at the end
  EXPECT_EQ(t.Measure(kForm, "a\xE2\x82").Width, a + replacement);     // one for the maximal subpart
  EXPECT_EQ(t.Measure(kForm, "\xC0\xAF").Width, 2 * replacement);      // overlong: two bad bytes
  EXPECT_EQ(t.Measure(kForm, "\xED\xA0\x80").Width, 3 * replacement);  // a surrogate
  // These only need a mask whose Coverage size agrees with its extent; the last string has an
  // explicit length so that its embedded NUL is kept.
  for (const std::string& s : {std::string("\xF4\x90\x80\x80"), std::string("\x80\x80\x80"),
                               std::string("\xF0\x9F\x98", 3), std::string("x\0y", 3)}) {
    const os::TextMask m = t.Render(kForm, s);
    EXPECT_EQ(m.Coverage.size(), size_t(m.Extent.Width) * m.Extent.Height);
  }
}

}  // namespace
