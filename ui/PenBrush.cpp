// TPen and TBrush: how a canvas draws lines and fills.
#include "ui/Graphics.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const std::vector<std::string> kPenStyleNames = {"psSolid",      "psDash",  "psDot",        "psDashDot",
                                                 "psDashDotDot", "psClear", "psInsideFrame"};
const std::vector<std::string> kBrushStyleNames = {"bsSolid", "bsClear"};

// ---------------------------------------------------------------------------
// TPen, TBrush

P1_CLASS_INFO(TPen, TPersistent, nullptr, {
  ColorProp<C>("Color", &C::Color, &C::SetColor).Def(clBlack),
  Prop::Enum<C>("Style", kPenStyleNames, &C::Style, &C::SetStyle).Def(psSolid),
  Prop::Int<C>("Width", &C::Width, &C::SetWidth).Def(1),
});

void TPen::Assign(TPersistent* source) {
  if (auto* p = dynamic_cast<TPen*>(source)) {
    if (p == this) return;
    FColor = p->FColor;
    FWidth = p->FWidth;
    FStyle = p->FStyle;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TPen::Changed() {
  if (OnChange) OnChange(this);
}

void TPen::SetColor(TColor value) {
  if (value == FColor) return;
  FColor = value;
  Changed();
}

void TPen::SetWidth(int value) {
  if (value < 0 || value == FWidth) return;
  FWidth = value;
  Changed();
}

void TPen::SetStyle(TPenStyle value) {
  if (value < psSolid || value > psInsideFrame || value == FStyle) return;
  FStyle = value;
  Changed();
}

P1_CLASS_INFO(TBrush, TPersistent, nullptr, {
  ColorProp<C>("Color", &C::Color, &C::SetColor).Def(clWhite),
  Prop::Enum<C>("Style", kBrushStyleNames, &C::Style, &C::SetStyle).Def(bsSolid),
});

void TBrush::Assign(TPersistent* source) {
  if (auto* b = dynamic_cast<TBrush*>(source)) {
    if (b == this) return;
    FColor = b->FColor;
    FStyle = b->FStyle;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TBrush::Changed() {
  if (OnChange) OnChange(this);
}

void TBrush::SetColor(TColor value) {
  if (value == FColor) return;
  FColor = value;
  Changed();
}

void TBrush::SetStyle(TBrushStyle value) {
  if ((value != bsSolid && value != bsClear) || value == FStyle) return;
  FStyle = value;
  Changed();
}
