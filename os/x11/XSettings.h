// What X11 desktops say of the screen's dots per inch, read from the bytes other
// clients put on the server, free of any display so that tests and a fuzzer hold
// them: the XSETTINGS manager's _XSETTINGS_SETTINGS property (Xft/DPI, in
// 1/1024 dpi) and the root window's RESOURCE_MANAGER text (Xft.dpi), and the
// scale a dpi means (96 dpi is 1).
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace os::x11 {

struct XSetting {
  enum Kind : uint8_t { Integer = 0, String = 1, Colour = 2 };
  std::string Name;
  Kind Type = Integer;
  int32_t Int = 0;        // Integer
  std::string Text;       // String
  uint16_t Rgba[4] = {};  // Colour: red, green, blue, alpha
};

// The settings of an _XSETTINGS_SETTINGS property: a byte order (0 or 'l' least
// significant first, 1 or 'B' most), three unused bytes, a serial and a count,
// then each setting: its type, an unused byte, a 16-bit name length, the name
// padded to 4 bytes, a serial, and the value (a 32-bit integer; a 32-bit length
// and the text padded to 4 bytes; four 16-bit colour channels). Nothing, with
// `fault` saying why, where any length runs past the bytes or a type is unknown;
// bytes after the last setting are ignored.
inline std::optional<std::vector<XSetting>> ParseXSettings(std::span<const uint8_t> bytes,
                                                           std::string* fault = nullptr) {
  const auto fail = [fault](const char* why) {
    if (fault) *fault = why;
    return std::nullopt;
  };
  if (bytes.size() < 12) return fail("shorter than its header");
  bool msb = false;
  switch (bytes[0]) {
    case 0:
    case 'l':
      break;
    case 1:
    case 'B':
      msb = true;
      break;
    default:
      return fail("an unknown byte order");
  }
  size_t at = 0;
  const auto has = [&](size_t n) { return n <= bytes.size() - at; };
  const auto u16 = [&] {
    const uint16_t a = bytes[at], b = bytes[at + 1];
    at += 2;
    return static_cast<uint16_t>(msb ? a << 8 | b : b << 8 | a);
  };
  const auto u32 = [&] {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const uint32_t b = bytes[at + static_cast<size_t>(i)];
      v |= msb ? b << (8 * (3 - i)) : b << (8 * i);
    }
    at += 4;
    return v;
  };
  const auto padded = [](size_t n) { return n + (4 - n % 4) % 4; };
  at = 8;
  const uint32_t count = u32();
  // Each setting takes at least 12 bytes: a count beyond that is a lie, found
  // before anything is reserved for it.
  if (count > (bytes.size() - at) / 12) return fail("more settings than its bytes hold");
  std::vector<XSetting> settings;
  settings.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!has(4)) return fail("a setting runs past the end");
    XSetting s;
    const uint8_t type = bytes[at];
    if (type > XSetting::Colour) return fail("a setting of an unknown type");
    s.Type = static_cast<XSetting::Kind>(type);
    at += 2;
    const size_t nameLength = u16();
    if (!has(padded(nameLength) + 4)) return fail("a setting's name runs past the end");
    s.Name.assign(reinterpret_cast<const char*>(bytes.data() + at), nameLength);
    at += padded(nameLength) + 4;  // and the serial of its last change
    switch (s.Type) {
      case XSetting::Integer:
        if (!has(4)) return fail("an integer runs past the end");
        s.Int = static_cast<int32_t>(u32());
        break;
      case XSetting::String: {
        if (!has(4)) return fail("a string's length runs past the end");
        const size_t length = u32();
        if (length > bytes.size() - at || !has(padded(length))) return fail("a string runs past the end");
        s.Text.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += padded(length);
        break;
      }
      case XSetting::Colour:
        if (!has(8)) return fail("a colour runs past the end");
        for (uint16_t& c : s.Rgba) c = u16();
        break;
    }
    settings.push_back(std::move(s));
  }
  return settings;
}

// The integer named `name` among the settings, if there is one.
inline std::optional<int32_t> XSettingInteger(std::span<const XSetting> settings, std::string_view name) {
  for (const XSetting& s : settings)
    if (s.Name == name && s.Type == XSetting::Integer) return s.Int;
  return std::nullopt;
}

// A dpi's scale, where it is one a screen can have (above 0, at most 16 x 96);
// nothing for another.
inline std::optional<double> ScaleOfDpi(double dpi) {
  if (!std::isfinite(dpi) || dpi <= 0 || dpi > 16 * 96) return std::nullopt;
  return dpi / 96;
}

// Xft/DPI is in 1/1024 dpi.
inline std::optional<double> ScaleOfXSettings(std::span<const uint8_t> property) {
  const auto settings = ParseXSettings(property);
  if (!settings) return std::nullopt;
  const auto dpi = XSettingInteger(*settings, "Xft/DPI");
  if (!dpi) return std::nullopt;
  return ScaleOfDpi(*dpi / 1024.0);
}

// The value of Xft.dpi in a resource database's text (RESOURCE_MANAGER: lines of
// "name:\tvalue", as xrdb writes them; the last line of the name counts, as the
// database keeps the last one merged), if it is a number.
inline std::optional<double> ResourceDpi(std::string_view text) {
  std::optional<double> dpi;
  const auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  };
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
    const std::string_view value = trim(line.substr(colon + 1));
    double v = 0;
    const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (error == std::errc() && rest == value.data() + value.size() && !value.empty() && std::isfinite(v))
      dpi = v;
    else
      dpi.reset();
  }
  return dpi;
}

inline std::optional<double> ScaleOfResources(std::string_view text) {
  const auto dpi = ResourceDpi(text);
  if (!dpi) return std::nullopt;
  return ScaleOfDpi(*dpi);
}

}  // namespace os::x11
