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

}  // namespace
