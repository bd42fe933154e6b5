// UTF-16 to and from UTF-8, for the stream's wide strings (code page 1251 is
// declared with the filer in ui/Classes.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::string Utf16ToUtf8(const std::vector<char16_t>& units);
std::vector<char16_t> Utf8ToUtf16(std::string_view s);
