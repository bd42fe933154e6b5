#include <gtest/gtest.h>

#include "os/Utf8.h"

namespace {

TEST(Utf8, DecodesStrictlyAndSaysWhereAMalformedSequenceEnds) {
  const struct {
    const char* in;
    char32_t code;
    size_t length;
    bool valid;
  } cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA9", 0xE9, 2, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\xC0\x80", 0xFFFD, 1, false},          // overlong lead
      {"\xE0\x80\x80", 0xFFFD, 1, false},      // overlong: the second byte is already wrong
      {"\xED\xA0\x80", 0xFFFD, 1, false},      // a surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // past U+10FFFF
      {"\xE2\x82", 0xFFFD, 2, false},          // cut off at the end
      {"\xE2\x82"
       "A",
       0xFFFD, 2, false},  // cut off: A starts the next character
      {"\x80", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    const os::utf8::Char got = os::utf8::At(c.in, 0);
    EXPECT_EQ(got.Code, c.code) << c.in;
    EXPECT_EQ(got.Length, c.length) << c.in;
    EXPECT_EQ(got.Valid, c.valid) << c.in;
  }
}

TEST(Utf8, IsValidTakesWellFormedTextOnly) {
  const struct {
    std::string_view in;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain /usr/bin", true},
      {"\xC2\x80 \xDF\xBF", true},                  // 2 bytes, first and last
      {"\xE0\xA0\x80 \xEF\xBF\xBF", true},          // 3 bytes
      {"\xED\x9F\xBF \xEE\x80\x80", true},          // either side of the surrogates
      {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},  // 4 bytes, to U+10FFFF
      {std::string_view("a\0b", 3), true},
      {"\xC0\xAF", false},          // overlong '/'
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong in 3 bytes
      {"\xE0\x9F\xBF", false},      // overlong: U+07FF in 3 bytes
      {"\xF0\x80\x80\xAF", false},  // overlong in 4 bytes
      {"\xF0\x8F\xBF\xBF", false},  // overlong: U+FFFF in 4 bytes
      {"\xED\xA0\x80", false},      // a high surrogate
      {"\xED\xBF\xBF", false},      // a low surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},  // F5..F7 lead past U+10FFFF
      {"\xF7\xBF\xBF\xBF", false},
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},   // a continuation byte alone
      {"a\xC3", false},  // cut off at the end
      {"\xE2\x82", false},
      {"\xF0\x9F\x98", false},
      {"\xE2\x82z", false},  // cut off before the next character
  };
  for (const auto& c : cases) EXPECT_EQ(os::utf8::IsValid(c.in), c.valid) << c.in;
}

TEST(Utf8, EncodesEachLengthAndDecodesBack) {
  for (char32_t cp : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                      char32_t{0xFFFD}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string s;
    os::utf8::Append(s, cp);
    const size_t want = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    ASSERT_EQ(s.size(), want) << std::hex << static_cast<uint32_t>(cp);
    const os::utf8::Char back = os::utf8::At(s, 0);
    EXPECT_TRUE(back.Valid);
    EXPECT_EQ(back.Code, cp);
    EXPECT_EQ(back.Length, want);
  }
}

}  // namespace
