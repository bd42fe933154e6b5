#include "ui/ExtCtrls.h"

const TClassInfo& TImage::StaticClass() {
  using C = TImage;
  static const TClassInfo info{
      "TImage",
      &TGraphicControl::StaticClass(),
      &CreateComponent<TImage>,
      {
          Prop::Enum<C>("Align", kAlignNames, [](C& c) { return c.Align(); },
                        [](C& c, int64_t v) { c.SetAlign(static_cast<TAlign>(v)); })
              .Def(alNone),
          Prop::Bool<C>("AutoSize", [](C& c) { return c.AutoSize(); }, [](C& c, bool v) { c.SetAutoSize(v); }).Def(0),
          Prop::Bool<C>("Center", [](C& c) { return c.Center(); }, [](C& c, bool v) { c.SetCenter(v); }).Def(0),
          Prop::Bool<C>("Enabled", [](C& c) { return c.Enabled(); }, [](C& c, bool v) { c.SetEnabled(v); }).Def(1),
          Prop::Bool<C>("IncrementalDisplay", [](C& c) { return c.IncrementalDisplay(); },
                        [](C& c, bool v) { c.SetIncrementalDisplay(v); })
              .Def(0),
          Prop::Bool<C>("ParentShowHint", [](C& c) { return c.ParentShowHint(); },
                        [](C& c, bool v) { c.SetParentShowHint(v); })
              .Def(1),
          Prop::Object<C>("Picture", [](C& c) { return c.Picture(); }, [](C& c, TPersistent* v) { c.SetPicture(v); }),
          Prop::Bool<C>("Proportional", [](C& c) { return c.Proportional(); },
                        [](C& c, bool v) { c.SetProportional(v); })
              .Def(0),
          Prop::Bool<C>("ShowHint", [](C& c) { return c.ShowHint(); }, [](C& c, bool v) { c.SetShowHint(v); }).Def(0),
          Prop::Bool<C>("Stretch", [](C& c) { return c.Stretch(); }, [](C& c, bool v) { c.SetStretch(v); }).Def(0),
          Prop::Bool<C>("Transparent", [](C& c) { return c.Transparent(); },
                        [](C& c, bool v) { c.SetTransparent(v); })
              .Def(0),
          Prop::Bool<C>("Visible", [](C& c) { return c.Visible(); }, [](C& c, bool v) { c.SetVisible(v); }).Def(1),
          Prop::Event<C>("OnClick", &C::OnClick),
          Prop::Event<C>("OnDblClick", &C::OnDblClick),
          Prop::Event<C>("OnMouseDown", &C::OnMouseDown),
          Prop::Event<C>("OnMouseMove", &C::OnMouseMove),
          Prop::Event<C>("OnMouseUp", &C::OnMouseUp),
      },
      {}};
  return info;
}

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), FPicture(std::make_unique<TPicture>()) {
  FPicture->OnChange = TNotifyEvent{[this](TObject* sender) { PictureChanged(sender); }, {}};
  SetBoundsDirect(FLeft, FTop, 105, 105);
}

TImage::~TImage() = default;

void TImage::SetStretch(bool v) {
  FStretch = v;
  Invalidate();
}

void TImage::SetCenter(bool v) {
  FCenter = v;
  Invalidate();
}

void TImage::PictureChanged(TObject*) {
  if (FAutoSize && FPicture->Width() > 0 && FPicture->Height() > 0)
    SetBounds(FLeft, FTop, FPicture->Width(), FPicture->Height());
  Invalidate();
}

void TImage::Paint() {
  TGraphic* g = FPicture->Graphic();
  if (!g || g->Empty()) return;
  int x = 0, y = 0;
  if (FCenter) {
    x = (FWidth - g->Width()) / 2;
    y = (FHeight - g->Height()) / 2;
  }
  Canvas()->Draw(x, y, *g);
}
