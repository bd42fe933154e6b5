/*
 * Shows a picture in a windowless control that owns its TPicture. The class-info table publishes
 * the streamed properties, and the writer leaves out any property equal to its Def value. The
 * picture's change callback resizes the control when AutoSize is on, then repaints it. Paint draws
 * the graphic at the control's origin, or centred. PaintScaled has a faster path for bitmaps
 * copied with SRCCOPY: it reads only the source pixels the band covers and enlarges them straight
 * into the band's target bitmap; any other case goes to the base class.
 */
#include "ui/ExtCtrls.h"

#include "ui/Resample.h"

// Each Def here is the value TWriter::WriteProperty compares against, so a property left at its
// default never appears in a saved form.
P1_CLASS_INFO(TImage, TGraphicControl, &CreateComponent<C>, {
  Prop::Enum<C>("Align", kAlignNames, &C::Align, &C::SetAlign).Def(alNone),
  Prop::Bool<C>("AutoSize", &C::AutoSize, &C::SetAutoSize).Def(0),
  Prop::Bool<C>("Center", &C::Center, &C::SetCenter).Def(0),
  Prop::Bool<C>("Enabled", &C::Enabled, &C::SetEnabled).Def(1),
  Prop::Bool<C>("IncrementalDisplay", &C::IncrementalDisplay, &C::SetIncrementalDisplay).Def(0),
  Prop::Bool<C>("ParentShowHint", &C::ParentShowHint, &C::SetParentShowHint).Def(1),
  Prop::Object<C>("Picture", &C::Picture, &C::SetPicture),
  Prop::Bool<C>("Proportional", &C::Proportional, &C::SetProportional).Def(0),
  Prop::Bool<C>("ShowHint", &C::ShowHint, &C::SetShowHint).Def(0),
  Prop::Bool<C>("Stretch", &C::Stretch, &C::SetStretch).Def(0),
  Prop::Bool<C>("Transparent", &C::Transparent, &C::SetTransparent).Def(0),
  Prop::Bool<C>("Visible", &C::Visible, &C::SetVisible).Def(1),
  Prop::Event<C>("OnClick", &C::OnClick),
  Prop::Event<C>("OnDblClick", &C::OnDblClick),
  Prop::Event<C>("OnMouseDown", &C::OnMouseDown),
  Prop::Event<C>("OnMouseMove", &C::OnMouseMove),
  Prop::Event<C>("OnMouseUp", &C::OnMouseUp),
});

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), FPicture(std::make_unique<TPicture>()) {
  // The callback captures this. A change to the picture, including one from SetPicture's Assign,
  // reaches PictureChanged.
  FPicture->OnChange = TNotifyEvent{[this](TObject* sender) { PictureChanged(sender); }, {}};
  // A picture read with the form is only drawn from: the platform keeps its pixels.
  FPicture->SetLoadDormant(true);
  // Keeps the current position and only sets the initial 105 x 105 size.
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
  // An empty picture leaves the size alone, so AutoSize never shrinks the control to zero.
  if (FAutoSize && FPicture->Width() > 0 && FPicture->Height() > 0)
    SetBounds(FLeft, FTop, FPicture->Width(), FPicture->Height());
  Invalidate();
}

void TImage::Paint() {
  TGraphic* g = FPicture->Graphic();
  if (!g || g->Empty()) return;
  int x = 0, y = 0;
  if (FCenter) {
    // A picture larger than the control gets a negative offset and is cropped evenly on both
    // sides. For example, FWidth 100 and a picture 140 wide give x = -20.
    x = (FWidth - g->Width()) / 2;
    y = (FHeight - g->Height()) / 2;
  }
  Canvas()->Draw(x, y, *g);
}

void TImage::PaintScaled(const TScaledBand& band, os::Point origin) {
  auto* bitmap = dynamic_cast<TBitmap*>(FPicture->Graphic());
  // The enlarging path writes pixels straight into the target, so it only stands in for a plain
  // copy. Other graphics and copy modes paint the ordinary way.
  if (!bitmap || Canvas()->CopyMode() != SRCCOPY) {
    TGraphicControl::PaintScaled(band, origin);
    return;
  }
  if (bitmap->Empty()) return;
  os::Point at = origin;
  if (FCenter) {
    at.X += (FWidth - bitmap->Width()) / 2;
    at.Y += (FHeight - bitmap->Height()) / 2;
  }
  // The picture's rectangle in band coordinates, clipped to the band. Nothing is drawn when they
  // don't meet.
  const TRect area = IntersectRect(
      band.Clip, band.ToTarget(TRect{at.X, at.Y, at.X + bitmap->Width(), at.Y + bitmap->Height()}));
  if (area.Empty()) return;
  // The offset is where the picture's left edge falls in the band's scaled coordinates, relative
  // to the band's origin.
  const TResampleAxis ax{band.Scale, at.X * band.Scale - band.At.X, bitmap->Width()};
  const TResampleAxis ay{band.Scale, at.Y * band.Scale - band.At.Y, bitmap->Height()};
  // Sources maps the target range back to the source columns and rows it needs.
  const auto [left, right] = ax.Sources(area.Left, area.Right);
  const auto [top, bottom] = ay.Sources(area.Top, area.Bottom);
  // Only the rows this band reads: a dormant picture decodes just those.
  std::vector<uint32_t> rows(size_t(right - left) * size_t(bottom - top));
  bitmap->ReadPixels(TRect{left, top, right, bottom}, rows.data(), right - left);
  TBitmap& target = *band.Target;
  // The view is tagged with its source origin {left, top}, so the axes' source coordinates index
  // into the partial buffer. The destination starts at the area's top-left pixel in the target,
  // with the target's width as stride.
  EnlargePixels(os::PixelView{rows.data(), right - left, bottom - top, right - left}, os::Point{left, top},
                ax, ay, area, target.ScanLine(area.Top) + area.Left, target.Width());
}
