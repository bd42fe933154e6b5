// The one UTF-8 decoder and encoder. The decoder is strict as Unicode defines it: no overlong forms, no
// surrogates, nothing above U+10FFFF. Each caller chooses what a malformed
// sequence becomes (a replacement character, a refusal); the decoder only says
// where it ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace os::utf8 {

constexpr char32_t kReplacement = 0xFFFD;

struct Char {
  char32_t Code = kReplacement;  // kReplacement when not Valid
  size_t Length = 1;             // bytes taken: the character, or the malformed sequence (at least 1)
  bool Valid = false;
};

// The character at s[i] (i < s.size()). A malformed one is its maximal ill-formed
// subpart, as Unicode recommends replacing it: the offending byte starts the next.
inline Char At(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return Char{c, 1, true};
  int more;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2, cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return Char{};
  }
  size_t n = 1;
  for (int k = 0; k < more; ++k, ++n) {
    if (i + n >= s.size()) return Char{kReplacement, n, false};
    const unsigned char t = byte(i + n);
    if (t < lo || t > hi) return Char{kReplacement, n, false};
    lo = 0x80, hi = 0xBF;
    cp = (cp << 6) | (t & 0x3F);
  }
  return Char{cp, n, true};
}

// Whether the whole of `s` is well-formed UTF-8.
inline bool IsValid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const Char c = At(s, i);
    if (!c.Valid) return false;
    i += c.Length;
  }
  return true;
}

// Appends the UTF-8 form of `cp`, which the caller has made a scalar value (no
// surrogate, nothing above U+10FFFF).
inline void Append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
    return;
  }
  const int more = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
  constexpr unsigned char kLead[4] = {0, 0xC0, 0xE0, 0xF0};
  out += static_cast<char>(kLead[more] | (cp >> (6 * more)));
  for (int k = more - 1; k >= 0; --k) out += static_cast<char>(0x80 | ((cp >> (6 * k)) & 0x3F));
}

}  // namespace os::utf8
