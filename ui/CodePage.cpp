// Text of the form stream: code page 1251 and UTF-16 to and from the program's UTF-8.
#include "ui/CodePage.h"

#include <algorithm>

#include "os/Utf8.h"
#include "ui/Classes.h"

// ---------------------------------------------------------------------------
// Code page 1251 <-> UTF-8

namespace {

// 0x80..0xBF of code page 1251; 0xC0..0xFF are U+0410..U+044F.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

using os::utf8::Append;

// The code point at utf8[i], moving i past it; a malformed sequence is U+FFFD.
char32_t Next(std::string_view utf8, size_t& i) {
  const os::utf8::Char c = os::utf8::At(utf8, i);
  i += c.Length;
  return c.Code;
}

// Covers both halves of a pair, 0xD800..0xDFFF, so any surrogate NextUnit could not join tests
// true.
bool IsSurrogate(char32_t cp) {
  return cp >= 0xD800 && cp < 0xE000;
}

// The code point at units[i], moving i past it: a surrogate pair is joined, a
// lone surrogate comes as itself.
char32_t NextUnit(std::u16string_view units, size_t& i) {
  // Joins a high unit only when a low unit follows. For example D83D DE00 gives 0x10000 + (0x3D <<
  // 10) + 0x200 = 0x1F600, while D83D at the end stays 0xD83D.
  char32_t cp = units[i++];
  if (cp >= 0xD800 && cp < 0xDC00 && i < units.size() && units[i] >= 0xDC00 && units[i] < 0xE000)
    cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i++] - 0xDC00);
  return cp;
}

// Serves both std::vector<char16_t> and std::u16string. It is the inverse of NextUnit's join, so
// 0x1F600 is pushed back as D83D DE00.
template <class Units>
void AppendUnits(Units& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(char16_t(0xD800 + (cp >> 10)));
    out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(char16_t(cp));
  }
}

}  // namespace

// Each byte below 0x80 is copied as is, 0xC0..0xFF map in order onto U+0410..U+044F (0xC5 gives
// U+0415), and 0x80..0xBF are looked up in kCp1251High, so every byte has a result and the
// conversion cannot fail.
std::string Cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x80)
      out += ch;
    else if (c >= 0xC0)
      Append(out, 0x0410 + (c - 0xC0));
    else
      Append(out, kCp1251High[c - 0x80]);
  }
  return out;
}

// Works as the reverse of Cp1251ToUtf8. Out is cleared first, and on false it keeps the bytes
// converted before the failing character. Malformed UTF-8 arrives from Next as U+FFFD, which
// kCp1251High does not hold, so it also gives false.
bool Utf8ToCp1251(std::string_view utf8, std::string& out) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = Next(utf8, i);
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp >= 0x0410 && cp <= 0x044F) {
      out += char(0xC0 + (cp - 0x0410));
    } else {
      const char16_t* end = kCp1251High + 64;
      const char16_t* hit = std::find(kCp1251High, end, static_cast<char16_t>(cp));
      // Without the cp > 0xFFFF test the char16_t cast would cut U+10402 down to 0x0402 and match
      // the table's first entry by mistake.
      if (cp > 0xFFFF || hit == end) return false;
      // The table position becomes the byte: the match at index 8 gives 0x88.
      out += char(0x80 + (hit - kCp1251High));
    }
  }
  return true;
}

std::string Utf16ToUtf8(const std::vector<char16_t>& units) {
  const std::u16string_view view(units.data(), units.size());
  std::string out;
  for (size_t i = 0; i < view.size();) {
    const char32_t cp = NextUnit(view, i);
    // Unlike StrictUtf16ToUtf8, a lone surrogate from NextUnit becomes kReplacement here, so this
    // never fails.
    Append(out, IsSurrogate(cp) ? os::utf8::kReplacement : cp);
  }
  return out;
}

std::vector<char16_t> Utf8ToUtf16(std::string_view s) {
  std::vector<char16_t> out;
  for (size_t i = 0; i < s.size();) AppendUnits(out, Next(s, i));
  return out;
}

// Returns false at the first unpaired surrogate, leaving out holding the text before it.
bool StrictUtf16ToUtf8(std::u16string_view units, std::string& out) {
  out.clear();
  for (size_t i = 0; i < units.size();) {
    const char32_t cp = NextUnit(units, i);
    if (IsSurrogate(cp)) return false;
    Append(out, cp);
  }
  return true;
}

bool StrictUtf8ToUtf16(std::string_view s, std::u16string& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    const os::utf8::Char c = os::utf8::At(s, i);
    // Checks the Valid flag that Utf8ToUtf16 ignores, so malformed bytes are refused instead of
    // becoming U+FFFD.
    if (!c.Valid) return false;
    AppendUnits(out, c.Code);
    i += c.Length;
  }
  return true;
}
