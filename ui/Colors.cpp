// Colours and the named values of graphics properties (colour and character-set names).
#include "ui/Graphics.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One row of the tables that map a numeric property value to its identifier and back.
struct IdentEntry {
  int64_t Value;
  const char* Name;
};

// Linear scan in table order, so if two rows share a value, the earlier name wins. On false, ident
// is left untouched.
bool ValueToIdent(std::span<const IdentEntry> table, int64_t value, std::string& ident) {
  for (const IdentEntry& e : table)
    if (e.Value == value) {
      ident = e.Name;
      return true;
    }
  return false;
}

// Matches names through SameText, scanning in table order. On false, value is left untouched.
bool IdentToValue(std::span<const IdentEntry> table, std::string_view ident, int64_t& value) {
  for (const IdentEntry& e : table)
    if (SameText(e.Name, ident)) {
      value = e.Value;
      return true;
    }
  return false;
}

// The classic desktop scheme, as TColor values, by system colour index.
constexpr std::array<TColor, 31> kSystemColors = {
    0xC0C0C0,  // scroll bar
    0x808000,  // desktop
    0x800000,  // active caption
    0x808080,  // inactive caption
    0xC0C0C0,  // menu
    0xFFFFFF,  // window
    0x000000,  // window frame
    0x000000,  // menu text
    0x000000,  // window text
    0xFFFFFF,  // caption text
    0xC0C0C0,  // active border
    0xC0C0C0,  // inactive border
    0x808080,  // application workspace
    0x800000,  // highlight
    0xFFFFFF,  // highlight text
    0xC0C0C0,  // button face
    0x808080,  // button shadow
    0x808080,  // grey text
    0x000000,  // button text
    0xC0C0C0,  // inactive caption text
    0xFFFFFF,  // button highlight
    0x000000,  // 3D dark shadow
    0xC0C0C0,  // 3D light
    0x000000,  // tooltip text
    0xE1FFFF,  // tooltip background
    0x000000,  // (unused)
    0x800000,  // hot-tracked item
    0xD08410,  // active caption gradient
    0xB5B5B5,  // inactive caption gradient
    0x800000,  // highlighted menu item
    0xC0C0C0,  // menu bar
};

// Serves both directions: ColorToString writes these names, and StringToColor accepts them before
// trying numbers.
constexpr IdentEntry kColorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"},
    {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"},
    {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"},
    {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"},
    {clNone, "clNone"},
    {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clWindowText, "clWindowText"},
};

// Used only through CharsetToIdent and IdentToCharset, in the same two directions as the colour
// names.
constexpr IdentEntry kCharsetNames[] = {
    {ANSI_CHARSET, "ANSI_CHARSET"},
    {DEFAULT_CHARSET, "DEFAULT_CHARSET"},
    {SYMBOL_CHARSET, "SYMBOL_CHARSET"},
    {MAC_CHARSET, "MAC_CHARSET"},
    {SHIFTJIS_CHARSET, "SHIFTJIS_CHARSET"},
    {HANGEUL_CHARSET, "HANGEUL_CHARSET"},
    {JOHAB_CHARSET, "JOHAB_CHARSET"},
    {GB2312_CHARSET, "GB2312_CHARSET"},
    {CHINESEBIG5_CHARSET, "CHINESEBIG5_CHARSET"},
    {GREEK_CHARSET, "GREEK_CHARSET"},
    {TURKISH_CHARSET, "TURKISH_CHARSET"},
    {VIETNAMESE_CHARSET, "VIETNAMESE_CHARSET"},
    {HEBREW_CHARSET, "HEBREW_CHARSET"},
    {ARABIC_CHARSET, "ARABIC_CHARSET"},
    {BALTIC_CHARSET, "BALTIC_CHARSET"},
    {RUSSIAN_CHARSET, "RUSSIAN_CHARSET"},
    {THAI_CHARSET, "THAI_CHARSET"},
    {EASTEUROPE_CHARSET, "EASTEUROPE_CHARSET"},
    {OEM_CHARSET, "OEM_CHARSET"},
};

}  // namespace

// ---------------------------------------------------------------------------
// Colours

TColor SystemColorToRGB(TColor color) {
  // Only the low byte selects the entry. For example 0xFF000005 gives index 5 and so 0xFFFFFF, and
  // any index from 31 to 255 gives 0.
  const unsigned index = static_cast<unsigned>(color) & 0xFF;
  return index < kSystemColors.size() ? kSystemColors[index] : 0;
}

bool ColorToIdent(int64_t color, std::string& ident) {
  return ValueToIdent(kColorNames, color, ident);
}

bool IdentToColor(std::string_view ident, int64_t& color) {
  return IdentToValue(kColorNames, ident, color);
}

// Narrows the int64_t table value to TColor for callers that hold a TColor.
bool IdentToColor(std::string_view ident, TColor& color) {
  int64_t v;
  if (!IdentToColor(ident, v)) return false;
  color = static_cast<TColor>(v);
  return true;
}

// A colour with a name is written by name. Otherwise it is written as '$' plus eight upper-case
// hex digits, so 0x00123456 becomes "$00123456".
std::string ColorToString(TColor color) {
  std::string s;
  if (ColorToIdent(color, s)) return s;
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(color));
  return buf;
}

// Accepts a colour name, '$' followed by hex digits, or a decimal number with an optional leading
// '-'. Anything else throws Exception.
TColor StringToColor(std::string_view s) {
  TColor c;
  if (IdentToColor(s, c)) return c;
  std::string_view digits = s;
  int base = 10;
  bool negative = false;
  if (!digits.empty() && digits[0] == '$') {
    digits.remove_prefix(1);
    base = 16;
  } else if (!digits.empty() && digits[0] == '-') {
    digits.remove_prefix(1);
    negative = true;
  }
  // At most 8 hex or 10 decimal digits, which keeps v well inside int64_t before the range check
  // below.
  if (digits.empty() || digits.size() > (base == 16 ? 8u : 10u))
    throw Exception("'" + std::string(s) + "' is not a valid colour");
  int64_t v = 0;
  for (char ch : digits) {
    int d;
    if (ch >= '0' && ch <= '9')
      d = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f')
      d = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F')
      d = ch - 'A' + 10;
    else
      throw Exception("'" + std::string(s) + "' is not a valid colour");
    v = v * base + d;
  }
  if (negative) v = -v;
  // Allows INT32_MIN..UINT32_MAX. For example "-1" becomes 0xFFFFFFFF, while "4294967296" throws.
  if (v > UINT32_MAX || v < INT32_MIN) throw Exception("'" + std::string(s) + "' is not a valid colour");
  return static_cast<TColor>(static_cast<uint32_t>(v));
}

// Charset names map both ways through kCharsetNames, as colours do through kColorNames.
bool CharsetToIdent(int64_t charset, std::string& ident) {
  return ValueToIdent(kCharsetNames, charset, ident);
}
bool IdentToCharset(std::string_view ident, int64_t& charset) {
  return IdentToValue(kCharsetNames, ident, charset);
}
