// UTF-16 to and from UTF-8, for the stream's wide strings (code page 1251 is
// declared with the filer in ui/Classes.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A lone surrogate or a malformed sequence becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<char16_t>& units);
std::vector<char16_t> Utf8ToUtf16(std::string_view s);

// Strict: false for a lone surrogate, or for bytes that are not UTF-8.
bool StrictUtf16ToUtf8(std::u16string_view units, std::string& out);
bool StrictUtf8ToUtf16(std::string_view s, std::u16string& out);
