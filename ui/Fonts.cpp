// TFont: face, size, style and character set of text.
#include "ui/Graphics.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Rounds like the system's MulDiv: to nearest, halves away from zero.
int MulDiv(int number, int numerator, int denominator) {
  // A zero denominator gives -1 instead of dividing.
  if (denominator == 0) return -1;
  int64_t p = int64_t(number) * numerator;
  const int64_t d = denominator < 0 ? -int64_t(denominator) : denominator;
  if (denominator < 0) p = -p;
  // Half the divisor is added before truncating, mirrored for negatives, so 3*1/2 gives 2 and
  // -3*1/2 gives -2. A negative denominator's sign is first moved onto p, so d stays positive.
  const int64_t q = p >= 0 ? (p + d / 2) / d : -((-p + d / 2) / d);
  return int(std::clamp<int64_t>(q, INT_MIN, INT_MAX));
}

}  // namespace

const std::vector<std::string> kFontStyleNames = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

// ---------------------------------------------------------------------------
// TFont

P1_CLASS_INFO(TFont, TGraphicsObject, nullptr, {
  CharsetProp<C>("Charset", &C::Charset, &C::SetCharset),
  ColorProp<C>("Color", &C::Color, &C::SetColor),
  Prop::Int<C>("Height", &C::Height, &C::SetHeight),
  Prop::String<C>("Name", &C::Name, &C::SetName),
  Prop::Int<C>("Size", &C::Size, &C::SetSize).NotStored(),
  Prop::Set<C>(
      "Style", kFontStyleNames, [](C& f) { return f.Style().Bits(); },
      [](C& f, int64_t v) { f.SetStyle(TFontStyles::FromBits(unsigned(v))); }),
});

void TFont::Assign(TPersistent* source) {
  // FPixelsPerInch is copied along with the other fields, so Size reads the same on the copy. When
  // AssignFields does not take the source, the base TPersistent::Assign handles it.
  if (!AssignFields(source, &TFont::FCharset, &TFont::FColor, &TFont::FHeight, &TFont::FName, &TFont::FStyle,
                    &TFont::FPixelsPerInch))
    TPersistent::Assign(source);
}

void TFont::SetName(const std::string& value) {
  // An empty name is ignored and the face stays as it was.
  if (!value.empty()) Change(FName, value);
}

int TFont::Size() const {
  // Points come from the stored pixel height, negated. With FHeight -13 at 96 pixels per inch,
  // -13*72/96 = -9.75 rounds to -10, so Size gives 10.
  return -MulDiv(FHeight, 72, FPixelsPerInch);
}

void TFont::SetSize(int points) {
  // This is the inverse of Size and is stored as a negative height: 10 points at 96 gives 960/72 =
  // 13.33, rounded to 13, so the height is -13.
  SetHeight(-MulDiv(points, FPixelsPerInch, 72));
}

void TFont::SetPixelsPerInch(int value) {
  // Zero and negatives are ignored, so this setter never gives Size or SetSize a zero denominator.
  if (value > 0) FPixelsPerInch = value;
}

