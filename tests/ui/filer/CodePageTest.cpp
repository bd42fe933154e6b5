// The stream's text conversions: the wide-string forms replace what they cannot
// carry, the strict ones refuse it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/Classes.h"
#include "ui/CodePage.h"

namespace {

TEST(CodePage, Utf8AndUtf16ReplaceOrRefuseWhatIsMalformed) {
  // Each case gives the UTF-8 input, what the lenient conversion yields, and whether the strict
  // one accepts it.
  const struct {
    const char* utf8;
    std::u16string lenient;  // Utf8ToUtf16
    bool strictOk;           // StrictUtf8ToUtf16
  } cases[] = {
      {"A\xD0\x96", u"A\u0416", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true},  // a pair
      {"\xE2\x82", u"\uFFFD", false},             // cut off: one replacement
      {"\xE2\x82"
       "A",
       u"\uFFFD"
       "A",
       false},
      {"\xC0\x80", u"\uFFFD\uFFFD", false},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},  // an encoded surrogate
      {"\x80", u"\uFFFD", false},
  };
  for (const auto& c : cases) {
    const std::vector<char16_t> got = Utf8ToUtf16(c.utf8);
    // A valid prefix that is cut short becomes one U+FFFD, while an overlong form or an encoded
    // surrogate becomes one replacement per byte.
    EXPECT_EQ(std::u16string(got.begin(), got.end()), c.lenient) << c.utf8;
    std::u16string strict;
    EXPECT_EQ(StrictUtf8ToUtf16(c.utf8, strict), c.strictOk) << c.utf8;
    // When the strict form refuses, its output is not checked; when it accepts, it must agree with
    // the lenient one.
    if (c.strictOk) {
      EXPECT_EQ(strict, c.lenient);
    }
  }
}

// A high surrogate followed by a valid pair loses only itself: the pair after it still converts.
TEST(CodePage, Utf16ReplacesOrRefusesALoneSurrogate) {
  const struct {
    std::u16string units;
    const char* lenient;  // Utf16ToUtf8
    bool strictOk;        // StrictUtf16ToUtf8
  } cases[] = {
      {u"\u0416\U0001F600", "\xD0\x96\xF0\x9F\x98\x80", true},
      {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD", false},
      {std::u16string{char16_t(0xDC00), u'A'},
       "\xEF\xBF\xBD"
       "A",
       false},
      {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\xEF\xBF\xBD\xF0\x9F\x98\x80",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(std::vector<char16_t>(c.units.begin(), c.units.end())), c.lenient);
    std::string strict;
    EXPECT_EQ(StrictUtf16ToUtf8(c.units, strict), c.strictOk);
    if (c.strictOk) {
      EXPECT_EQ(strict, c.lenient);
    }
  }
}

TEST(CodePage, Cp1251TakesOnlyWhatItHas) {
  std::string out;
  // The euro sign has a place in the code page, so all three characters convert.
  EXPECT_TRUE(Utf8ToCp1251("A\xD0\x96\xE2\x82\xAC", out));  // A, Zhe, euro
  EXPECT_EQ(out, "A\xC6\x88");
  // The conversion back to UTF-8 restores the original bytes.
  EXPECT_EQ(Cp1251ToUtf8(out), "A\xD0\x96\xE2\x82\xAC");
  // A character the code page lacks makes the whole conversion return false, and so does input
  // that is not UTF-8.
  EXPECT_FALSE(Utf8ToCp1251("\xE4\xB8\x80", out));  // not in the code page
  EXPECT_FALSE(Utf8ToCp1251("\xD0", out));          // not UTF-8
}

}  // namespace
