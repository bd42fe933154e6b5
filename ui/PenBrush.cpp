// TPen and TBrush: how a canvas draws lines and fills.
#include "ui/Graphics.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The names are listed in enum order, so a name's position in this list is the TPenStyle value it
// stands for. For example, "psClear" is at index 5.
const std::vector<std::string> kPenStyleNames = {"psSolid",      "psDash",  "psDot",        "psDashDot",
                                                 "psDashDotDot", "psClear", "psInsideFrame"};
const std::vector<std::string> kBrushStyleNames = {"bsSolid", "bsClear"};

// ---------------------------------------------------------------------------
// TPen, TBrush

P1_CLASS_INFO(TPen, TGraphicsObject, nullptr, {
  ColorProp<C>("Color", &C::Color, &C::SetColor).Def(clBlack),
  Prop::Enum<C>("Style", kPenStyleNames, &C::Style, &C::SetStyle).Def(psSolid),
  Prop::Int<C>("Width", &C::Width, &C::SetWidth).Def(1),
});

// When AssignFields reports that it copied nothing, the base TPersistent::Assign handles the
// source.
void TPen::Assign(TPersistent* source) {
  if (!AssignFields(source, &TPen::FColor, &TPen::FWidth, &TPen::FStyle)) TPersistent::Assign(source);
}

void TPen::SetWidth(int value) {
  // Negative widths are ignored and the old width is kept. Zero is accepted.
  if (value >= 0) Change(FWidth, value);
}

void TPen::SetStyle(TPenStyle value) {
  // A value outside the range psSolid to psInsideFrame leaves the style unchanged.
  if (value >= psSolid && value <= psInsideFrame) Change(FStyle, value);
}

P1_CLASS_INFO(TBrush, TGraphicsObject, nullptr, {
  ColorProp<C>("Color", &C::Color, &C::SetColor).Def(clWhite),
  Prop::Enum<C>("Style", kBrushStyleNames, &C::Style, &C::SetStyle).Def(bsSolid),
});

void TBrush::Assign(TPersistent* source) {
  if (!AssignFields(source, &TBrush::FColor, &TBrush::FStyle)) TPersistent::Assign(source);
}

void TBrush::SetStyle(TBrushStyle value) {
  // Any value other than the two listed brush styles is dropped.
  if (value == bsSolid || value == bsClear) Change(FStyle, value);
}
