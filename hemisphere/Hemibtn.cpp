#include "hemisphere/Hemibtn.h"

#include <cmath>
#include <limits>

const std::vector<std::string> kHemisphereBevelNames = {"hbNone", "hbLowered", "hbRaised"};

namespace {
// The button's border is either off or a single line.
const std::vector<std::string> kButtonBorderStyleNames = {"bsNone", "bsSingle"};
}  // namespace

// ---------------------------------------------------------------------------
// Arithmetic

namespace hemi {

namespace {
int Saturate(double v) {
  if (!(v >= static_cast<double>(std::numeric_limits<int>::min())))
    return v != v ? 0 : std::numeric_limits<int>::min();
  if (v > static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}
}  // namespace

// nearbyint rounds halves to even under the default rounding mode, which we never change.
int Round(double x) {
  return Saturate(std::nearbyint(x));
}
int Ceil(double x) {
  return Saturate(std::ceil(x));
}
int Floor(double x) {
  return Saturate(std::floor(x));
}

bool InEllipse(int X, int Y, int W, int H, int64_t b) {
  // ((2X - W) / A)^2 + ((2Y - H) / B)^2 <= 1 with A = W - 2b, B = H - 2b, in integers.
  const int64_t A = static_cast<int64_t>(W) - 2 * b;
  const int64_t B = static_cast<int64_t>(H) - 2 * b;
  if (A == 0 || B == 0) return false;
  const int64_t p = std::abs(2 * static_cast<int64_t>(X) - W);
  const int64_t q = std::abs(2 * static_cast<int64_t>(Y) - H);
  const int64_t a = std::abs(A), bb = std::abs(B);
  // Either term alone beyond 1 puts the point outside; this also bounds the products below.
  if (p > a || q > bb) return false;
  constexpr int64_t kExactLimit = int64_t(1) << 30;
  if (a < kExactLimit && bb < kExactLimit) {
    __extension__ using Wide = unsigned __int128;
    const Wide u = Wide(p) * Wide(bb), v = Wide(q) * Wide(a), w = Wide(a) * Wide(bb);
    return u * u + v * v <= w * w;
  }
  // Radii beyond any real control: long double is plenty.
  const long double x = static_cast<long double>(p) / a, y = static_cast<long double>(q) / bb;
  return x * x + y * y <= 1.0L;
}

int RingGrey(double Nx, double Ny, double Nz) {
  const double sum = (-kLight * Nx) + (-kLight * Ny) + (kLight * Nz);
  const int g = Round(128 * sum) + 128;
  return g < 0 ? 0 : g > 255 ? 255 : g;
}

int LightChannel(int c, double F) {
  const double v = c + std::nearbyint(c * F);
  if (v != v) return c;
  return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
}

}  // namespace hemi

// ---------------------------------------------------------------------------
// Class information

P1_CLASS_INFO(THemisphereButton, TGraphicControl, &CreateComponent<C>, {
  Prop::Enum<C>(
      "Align", kAlignNames, [](C& c) { return c.Align(); },
      [](C& c, int64_t v) {
        if (v >= 0 && v <= alClient) c.SetAlign(static_cast<TAlign>(v));
      })
      .Def(alNone),
  Prop::Bool<C>("AllowAllUp", &C::AllowAllUp, &C::SetAllowAllUp),
  Prop::Float<C>("AttenControl", &C::AttenControl, &C::SetAttenControl),
  Prop::Enum<C>(
      "BevelInner", kHemisphereBevelNames, [](C& c) { return c.BevelInner(); },
      [](C& c, int64_t v) {
        if (v >= hbNone && v <= hbRaised) c.SetBevelInner(static_cast<THemisphereBevel>(v));
      }),
  Prop::Enum<C>(
      "BevelOuter", kHemisphereBevelNames, [](C& c) { return c.BevelOuter(); },
      [](C& c, int64_t v) {
        if (v >= hbNone && v <= hbRaised) c.SetBevelOuter(static_cast<THemisphereBevel>(v));
      }),
  Prop::Int<C>("BevelWidth", &C::BevelWidth, &C::SetBevelWidth),
  ColorProp<C>("BorderColor", &C::BorderColor, &C::SetBorderColor),
  Prop::Enum<C>("BorderStyle", kButtonBorderStyleNames, &C::BorderStyle, &C::SetBorderStyle),
  Prop::String<C>("Caption", &C::Caption, &C::SetCaption),
  Prop::Bool<C>("Down", &C::Down, &C::SetDown),
  Prop::Bool<C>("Enabled", &C::Enabled, &C::SetEnabled).Def(1),
  ColorProp<C>("FaceColor", &C::FaceColor, &C::SetFaceColor),
  Prop::Bool<C>("FaceShaded", &C::FaceShaded, &C::SetFaceShaded),
  Prop::Bool<C>("FaceTransparent", &C::FaceTransparent, &C::SetFaceTransparent),
  Prop::Object<C>("Font", &C::Font, &C::SetFont),
  Prop::Object<C>(
      "Glyph", [](C& c) { return c.Glyph(); },
      [](C& c, TPersistent* v) {
        // Only a bitmap (or nothing) can be a glyph; anything else is ignored.
        auto* bitmap = dynamic_cast<TBitmap*>(v);
        if (v && !bitmap) return;
        c.SetGlyph(bitmap);
      })
      .NotStored(),
  Prop::Int<C>("GlyphIndex", &C::GlyphIndex, &C::SetGlyphIndex),
  Prop::Bool<C>("GlyphShaded", &C::GlyphShaded, &C::SetGlyphShaded),
  Prop::Bool<C>("GlyphMapped", &C::GlyphMapped, &C::SetGlyphMapped),
  Prop::Bool<C>("GlyphTransparent", &C::GlyphTransparent, &C::SetGlyphTransparent),
  Prop::Int<C>("GroupIndex", &C::GroupIndex, &C::SetGroupIndex),
  Prop::Int<C>("NumGlyphs", &C::NumGlyphs, &C::SetNumGlyphs),
  Prop::Event<C>("OnClick", &C::FOnClick),
  Prop::Event<C>("OnDblClick", &C::FOnDblClick),
  Prop::Event<C>("OnDragDrop", &C::FOnDragDrop),
  Prop::Event<C>("OnDragOver", &C::FOnDragOver),
  Prop::Event<C>("OnEndDrag", &C::FOnEndDrag),
  Prop::Event<C>("OnStartDrag", &C::FOnStartDrag),
  Prop::Event<C>("OnMouseDown", &C::FOnMouseDown),
  Prop::Event<C>("OnMouseMove", &C::FOnMouseMove),
  Prop::Event<C>("OnMouseUp", &C::FOnMouseUp),
  Prop::Bool<C>("ParentFont", &C::ParentFont, &C::SetParentFont).Def(1),
  Prop::Bool<C>("ParentShowHint", &C::ParentShowHint, &C::SetParentShowHint).Def(1),
  Prop::Component<C, TComponent>("PopupMenu", &C::PopupMenu, &C::SetPopupMenu),
  Prop::Bool<C>("ShowHint", &C::ShowHint, &C::SetShowHint).Def(0),
  Prop::Bool<C>("Visible", &C::Visible, &C::SetVisible).Def(1),
});

void RegisterHemisphereClasses() {
  RegisterClass(THemisphereButton::StaticClass());
}

// ---------------------------------------------------------------------------
// Construction

THemisphereButton::THemisphereButton(TComponent* AOwner)
    : TGraphicControl(AOwner),
      FImageOut(std::make_unique<TBitmap>()),
      FImageIn(std::make_unique<TBitmap>()),
      FImageMask(std::make_unique<TBitmap>()),
      FGlyph(std::make_unique<TBitmap>()),
      FFont(std::make_unique<TFont>()) {
  // The base's own SetBounds: the first size change seen by ours is still to come,
  // so nothing is synthesised for a button that is about to be loaded.
  TGraphicControl::SetBounds(Left(), Top(), 25, 25);
}

THemisphereButton::~THemisphereButton() {
  FFont.reset();
  FImageOut.reset();
  FImageIn.reset();
  FImageMask.reset();
  FGlyph.reset();
}

// ---------------------------------------------------------------------------
// Properties

void THemisphereButton::Changed() {
  RebuildImages();
  Invalidate();
}

void THemisphereButton::SetAllowAllUp(bool Value) {
  if (Value == FAllowAllUp) return;
  TComponent* owner = Owner();
  if (InState(csLoading) || FGroupIndex == 0 || !owner) {
    FAllowAllUp = Value;
    return;
  }
  // The whole group shares the setting; this button is one of the owner's components.
  const int count = owner->ComponentCount();
  for (int i = 0; i < count && i < owner->ComponentCount(); ++i) {
    auto* button = dynamic_cast<THemisphereButton*>(owner->Components(i));
    if (button && button->FGroupIndex == FGroupIndex) button->FAllowAllUp = Value;
  }
}

void THemisphereButton::SetBevelWidth(int Value) {
  if (Value == FBevelWidth || Value < 1) return;
  FBevelWidth = Value;
  Changed();
}

void THemisphereButton::SetBorderStyle(TFormBorderStyle Value) {
  if (Value == FBorderStyle || (Value != bsNone && Value != bsSingle)) return;
  FBorderStyle = Value;
  Changed();
}

void THemisphereButton::SetDown(bool Value) {
  if (Value == FDown) return;
  FDown = Value;
  // Paint would return at once while loading; only show the change outside it.
  // Without a parent Repaint fails, naming the button.
  if (!InState(csLoading)) Repaint();
}

void THemisphereButton::SetFaceColor(TColor Value) {
  if (Value == FFaceColor) return;
  // System colours are not translated: their own low bytes are taken.
  const uint32_t v = static_cast<uint32_t>(Value);
  FFaceBlue = static_cast<int>(v >> 16 & 0xFF);
  FFaceGreen = static_cast<int>(v >> 8 & 0xFF);
  FFaceRed = static_cast<int>(v & 0xFF);
  FFaceColor = Value;
  Changed();
}

void THemisphereButton::SetFont(TPersistent* Value) {
  FFont->Assign(Value);
  Changed();
}

void THemisphereButton::SetGlyph(TBitmap* Value) {
  if (Value == FGlyph.get()) return;
  if (!Value) {
    // The pixels stay; only the synthesis stops using them.
    FGlyphValid = false;
  } else {
    FGlyphValid = true;
    FGlyph->SetWidth(Value->Width());
    FGlyph->SetHeight(Value->Height());
    const TRect r{0, 0, FGlyph->Width(), FGlyph->Height()};
    TCanvas* canvas = FGlyph->Canvas();
    canvas->SetCopyMode(SRCCOPY);
    canvas->CopyRect(r, *Value->Canvas(), r);
    const int w = FGlyph->Width(), h = FGlyph->Height();
    // A strip of square cells: one glyph per height-wide cell.
    FNumGlyphs = (h == 0 || w % h != 0) ? 1 : w / h;
    FGlyphIndex = 1;
  }
  Changed();
}

void THemisphereButton::SetGlyphIndex(int Value) {
  // GlyphIndex is read before NumGlyphs from a stream, so loading takes any positive value.
  if (Value == FGlyphIndex || Value < 1 || (!InState(csLoading) && Value > FNumGlyphs)) return;
  FGlyphIndex = Value;
  Changed();
}

// ---------------------------------------------------------------------------
// Geometry

void THemisphereButton::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // The requested size is what counts, whatever the base made of it.
  if (AWidth == FLastWidth && AHeight == FLastHeight) return;
  if (!InState(csLoading)) Changed();
  FLastWidth = AWidth;
  FLastHeight = AHeight;
}

bool THemisphereButton::IsInFace(int X, int Y) const {
  int64_t b = 0;
  if (FBevelOuter != hbNone) b += FBevelWidth;
  if (FBevelInner != hbNone) b += FBevelWidth;
  return hemi::InEllipse(X, Y, Width(), Height(), b);
}

// ---------------------------------------------------------------------------
// Mouse

void THemisphereButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (!Enabled() || !IsInFace(X, Y)) return;
  if (FOnMouseDown) FOnMouseDown(this, Button, Shift, X, Y);
  if (Button != mbLeft) return;
  FTracking = true;
  FDownAtPress = FDown;  // after the handler, which may have changed it
  SetDown(true);
  if ((Shift & ssDouble) && FOnDblClick) FOnDblClick(this);
}

void THemisphereButton::MouseMove(TShiftState Shift, int X, int Y) {
  // A button that was down at the press stays down whatever the pointer does.
  if (FTracking && !FDownAtPress) SetDown(IsInFace(X, Y));
  if (FOnMouseMove) FOnMouseMove(this, Shift, X, Y);
}

void THemisphereButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (FTracking) {
    FTracking = false;
    if (IsInFace(X, Y)) {
      if (FOnClick) FOnClick(this);
      if (FGroupIndex == 0)
        SetDown(false);
      else if (FAllowAllUp || !FDownAtPress)
        GroupRelease();
      // Otherwise a down button of an exclusive group stays down.
    }
  }
  if (FOnMouseUp) FOnMouseUp(this, Button, Shift, X, Y);
}

void THemisphereButton::GroupRelease() {
  // The group is the owner's buttons with our GroupIndex; without an owner we are alone.
  if (TComponent* owner = Owner()) {
    const int count = owner->ComponentCount();
    for (int i = 0; i < count && i < owner->ComponentCount(); ++i) {
      auto* button = dynamic_cast<THemisphereButton*>(owner->Components(i));
      if (button && button != this && button->FGroupIndex == FGroupIndex) button->SetDown(false);
    }
  }
  SetDown(!FDownAtPress);
}

// ---------------------------------------------------------------------------
// Painting

void THemisphereButton::Paint() {
  if (InState(csLoading)) return;
  Composite(*Canvas(), *(FDown ? FImageIn : FImageOut), *FImageMask);
}

void THemisphereButton::PaintScaled(const TScaledBand& band, os::Point origin) {
  if (InState(csLoading)) return;
  if (Width() < 2 || Height() < 2) {
    TGraphicControl::PaintScaled(band, origin);
    return;
  }
  ScaledImages(band.Scale);
  TScaledImages& images = *FScaled;
  const os::Point at{os::ToDevice(origin.X, band.Scale) - band.At.X,
                     os::ToDevice(origin.Y, band.Scale) - band.At.Y};
  DrawOn(*band.Target, at, band.Clip,
         [&](TCanvas& canvas) { Composite(canvas, FDown ? images.In : images.Out, images.Mask); });
}

void THemisphereButton::Composite(TCanvas& canvas, TBitmap& image, TBitmap& mask) {
  // The mask's size is what was synthesised (or loaded), whatever the control's size now.
  const int w = mask.Width(), h = mask.Height();
  const TRect r{0, 0, w, h};
  // result = (background AND mask) OR (image AND NOT mask)
  TBitmap bg(w, h);
  TCanvas* bgCanvas = bg.Canvas();
  bgCanvas->SetCopyMode(SRCCOPY);
  bgCanvas->CopyRect(r, canvas, r);
  bgCanvas->SetCopyMode(SRCAND);
  bgCanvas->CopyRect(r, *mask.Canvas(), r);
  TBitmap face(w, h);
  TCanvas* faceCanvas = face.Canvas();
  faceCanvas->CopyRect(r, *mask.Canvas(), r);
  faceCanvas->SetCopyMode(SRCERASE);
  faceCanvas->CopyRect(r, *image.Canvas(), r);
  bgCanvas->SetCopyMode(SRCPAINT);
  bgCanvas->CopyRect(r, *faceCanvas, r);
  canvas.CopyRect(r, *bgCanvas, r);
}

// ---------------------------------------------------------------------------
// Form stream

void THemisphereButton::DefineProperties(TFiler& Filer) {
  TGraphicControl::DefineProperties(Filer);
  Filer.DefineProperty(
      "GlyphValid", [this](TReader& r) { ReadGlyphValid(r); }, [this](TWriter& w) { WriteGlyphValid(w); },
      true);
  Filer.DefineBinaryProperty(
      "ImageOut", [this](TStream& s) { ReadImageOut(s); }, [this](TStream& s) { WriteImageOut(s); }, true);
  Filer.DefineBinaryProperty(
      "ImageIn", [this](TStream& s) { ReadImageIn(s); }, [this](TStream& s) { WriteImageIn(s); }, true);
  Filer.DefineBinaryProperty(
      "ImageMask", [this](TStream& s) { ReadImageMask(s); }, [this](TStream& s) { WriteImageMask(s); }, true);
  Filer.DefineBinaryProperty(
      "ImageGlyph", [this](TStream& s) { ReadImageGlyph(s); }, [this](TStream& s) { WriteImageGlyph(s); },
      FGlyphValid);
}

void THemisphereButton::ReadGlyphValid(TReader& Reader) {
  FGlyphValid = Reader.ReadBoolean();
}
void THemisphereButton::WriteGlyphValid(TWriter& Writer) {
  Writer.WriteBoolean(FGlyphValid);
}
void THemisphereButton::ReadImageOut(TStream& Stream) {
  FImageOut->LoadFromStream(Stream);
}
void THemisphereButton::WriteImageOut(TStream& Stream) {
  FImageOut->SaveToStream(Stream);
}
void THemisphereButton::ReadImageIn(TStream& Stream) {
  FImageIn->LoadFromStream(Stream);
}
void THemisphereButton::WriteImageIn(TStream& Stream) {
  FImageIn->SaveToStream(Stream);
}
void THemisphereButton::ReadImageMask(TStream& Stream) {
  FImageMask->LoadFromStream(Stream);
}
void THemisphereButton::WriteImageMask(TStream& Stream) {
  FImageMask->SaveToStream(Stream);
}
void THemisphereButton::ReadImageGlyph(TStream& Stream) {
  FGlyph->LoadFromStream(Stream);
}
void THemisphereButton::WriteImageGlyph(TStream& Stream) {
  FGlyph->SaveToStream(Stream);
}
