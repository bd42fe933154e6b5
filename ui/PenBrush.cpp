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

const TClassInfo& TPen::StaticClass() {
  using P = TPen;
  static const TClassInfo info =
      TClassInfo{"TPen",
                 &TPersistent::StaticClass(),
                 nullptr,
                 {
                     ColorProp<P>("Color", &P::Color, &P::SetColor).Def(clBlack),
                     Prop::Enum<P>("Style", kPenStyleNames, &P::Style, &P::SetStyle).Def(psSolid),
                     Prop::Int<P>("Width", &P::Width, &P::SetWidth).Def(1),
                 }};
  return info;
}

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

const TClassInfo& TBrush::StaticClass() {
  using B = TBrush;
  static const TClassInfo info =
      TClassInfo{"TBrush",
                 &TPersistent::StaticClass(),
                 nullptr,
                 {
                     ColorProp<B>("Color", &B::Color, &B::SetColor).Def(clWhite),
                     Prop::Enum<B>("Style", kBrushStyleNames, &B::Style, &B::SetStyle).Def(bsSolid),
                 }};
  return info;
}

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
