// THemisphereButton: a windowless, disc-shaped push button drawn as a shaded
// half-sphere with optional bevel rings, glyph, caption and border.
//
// The look is computed once per change of an appearance property
// (RebuildImages, in HemiSynth.cpp) into three bitmaps that the form stream also
// stores; painting only composites them over the parent through the mask.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/Controls.h"
#include "ui/Forms.h"  // the border styles bsNone and bsSingle
#include "ui/Graphics.h"

enum THemisphereBevel : uint8_t { hbNone, hbLowered, hbRaised };
extern const std::vector<std::string> kHemisphereBevelNames;

// The arithmetic the synthesis and the hit test share, exposed for tests.
namespace hemi {

// The light comes from the upper left and the front: (-k, -k, +k) in (right, down, viewer).
constexpr double kLight = 0.5773502692;

// Nearest integer, halves to the even neighbour; saturates at the int range.
int Round(double x);
// Mathematical ceiling and floor as int, saturating.
int Ceil(double x);
int Floor(double x);

// Whether the integer point (X, Y) lies in the ellipse with centre (W/2, H/2) and
// radii W/2 - b, H/2 - b, the rim counting as inside; evaluated exactly. A zero
// radius has no inside.
bool InEllipse(int X, int Y, int W, int H, int64_t b);

// Grey of a bevel pixel whose surface normal is (Nx, Ny, Nz).
int RingGrey(double Nx, double Ny, double Nz);

// One colour channel lit by the factor F: c + round(c * F), limited to 0..255.
// A factor that is not a number leaves the channel as it is.
int LightChannel(int c, double F);

}  // namespace hemi

class THemisphereButton : public TGraphicControl {
  P1_DECLARE_CLASS()
  // Drag-and-drop events, published for form compatibility; the class library has
  // no drag-and-drop, so they are kept and never raised.
  using TDragDropEvent = TEvent<TObject*, TObject*, int, int>;
  using TDragOverEvent = TEvent<TObject*, TObject*, int, int, int, bool*>;
  using TEndDragEvent = TEvent<TObject*, TObject*, int, int>;
  using TStartDragEvent = TEvent<TObject*, TObject**>;

  explicit THemisphereButton(TComponent* AOwner);
  ~THemisphereButton() override;

  void DefineProperties(TFiler& Filer) override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

  // Whether the client point is on the face: inside both bevel rings.
  bool IsInFace(int X, int Y) const;

  // Regenerates ImageOut, ImageIn and ImageMask from the properties at the current
  // size; does nothing while loading or below 2 x 2 pixels.
  void RebuildImages();
  // At a scale other than 1 the button is drawn from images made from its settings
  // at that scale (size, bevel width, font height and glyph), on the first paint at
  // it; a button below 2 x 2 takes the plain way.
  void PaintScaled(const TScaledBand& band, os::Point origin) override;

  // Draws a grey bevel band around the centre line inscribed in (X1, Y1, X2, Y2),
  // wider than RingWidth on both sides (the caller clips it). Uses no button state.
  static void DrawBevelRing(TCanvas& Canvas, int X1, int Y1, int X2, int Y2, int RingWidth, bool Raised);
  // A colour lit by the factor F, channel by channel (red in the low byte).
  static TColor ApplyLight(int R, int G, int B, double F);

  // Properties.
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool Value);
  double AttenControl() const { return FAttenControl; }
  void SetAttenControl(double Value) {
    if (Store(FAttenControl, Value)) Changed();
  }
  THemisphereBevel BevelInner() const { return FBevelInner; }
  void SetBevelInner(THemisphereBevel Value) {
    if (Store(FBevelInner, Value)) Changed();
  }
  THemisphereBevel BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(THemisphereBevel Value) {
    if (Store(FBevelOuter, Value)) Changed();
  }
  int BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int Value);
  TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(TColor Value) {
    if (Store(FBorderColor, Value)) Changed();
  }
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value) {
    if (Store(FCaption, Value)) Changed();
  }
  bool Down() const { return FDown; }
  void SetDown(bool Value);
  TColor FaceColor() const { return FFaceColor; }
  void SetFaceColor(TColor Value);
  bool FaceShaded() const { return FFaceShaded; }
  void SetFaceShaded(bool Value) {
    if (Store(FFaceShaded, Value)) Changed();
  }
  bool FaceTransparent() const { return FFaceTransparent; }
  void SetFaceTransparent(bool Value) {
    if (Store(FFaceTransparent, Value)) Changed();
  }
  // The button's own font; the base control's font is never used.
  TFont* Font() const { return FFont.get(); }
  void SetFont(TPersistent* Value);
  // The button's own copy of the glyph; assigning copies the pixels in.
  TBitmap* Glyph() const { return FGlyph.get(); }
  void SetGlyph(TBitmap* Value);
  int GlyphIndex() const { return FGlyphIndex; }
  void SetGlyphIndex(int Value);
  bool GlyphShaded() const { return FGlyphShaded; }
  void SetGlyphShaded(bool Value) {
    if (Store(FGlyphShaded, Value)) Changed();
  }
  bool GlyphMapped() const { return FGlyphMapped; }
  void SetGlyphMapped(bool Value) {
    if (Store(FGlyphMapped, Value)) Changed();
  }
  bool GlyphTransparent() const { return FGlyphTransparent; }
  void SetGlyphTransparent(bool Value) {
    if (Store(FGlyphTransparent, Value)) Changed();
  }
  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int Value) { FGroupIndex = Value; }
  int NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(int Value) {
    if (Store(FNumGlyphs, Value)) Changed();
  }
  bool GlyphValid() const { return FGlyphValid; }

  // The button's own events (the base control's stay unassigned).
  const TNotifyEvent& OnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }
  const TNotifyEvent& OnDblClick() const { return FOnDblClick; }
  void SetOnDblClick(TNotifyEvent Value) { FOnDblClick = std::move(Value); }
  const TMouseEvent& OnMouseDown() const { return FOnMouseDown; }
  void SetOnMouseDown(TMouseEvent Value) { FOnMouseDown = std::move(Value); }
  const TMouseEvent& OnMouseUp() const { return FOnMouseUp; }
  void SetOnMouseUp(TMouseEvent Value) { FOnMouseUp = std::move(Value); }
  const TMouseMoveEvent& OnMouseMove() const { return FOnMouseMove; }
  void SetOnMouseMove(TMouseMoveEvent Value) { FOnMouseMove = std::move(Value); }

  // The stored images, read-only for painting, tools and tests.
  const TBitmap& ImageOut() const { return *FImageOut; }
  const TBitmap& ImageIn() const { return *FImageIn; }
  const TBitmap& ImageMask() const { return *FImageMask; }
  int LastWidth() const { return FLastWidth; }
  int LastHeight() const { return FLastHeight; }
  bool Tracking() const { return FTracking; }

  // The images for `scale` (made now unless the last ones were for it): the same
  // synthesis at ToDevice of the size, bevel width and font height, the glyph
  // enlarged cell by cell (ui/Resample.h). Only the last scale's are kept.
  struct TScaledImages {
    double Scale = 1;
    TBitmap Out, In, Mask;
  };
  const TScaledImages& ScaledImages(double scale);
  bool HasScaledImages() const { return FScaled != nullptr; }

 private:
  struct TWorkImages;
  struct TFaceShading;

  // Stream properties.
  void ReadGlyphValid(TReader& Reader);
  void WriteGlyphValid(TWriter& Writer);
  void ReadImageOut(TStream& Stream);
  void WriteImageOut(TStream& Stream);
  void ReadImageIn(TStream& Stream);
  void WriteImageIn(TStream& Stream);
  void ReadImageMask(TStream& Stream);
  void WriteImageMask(TStream& Stream);
  void ReadImageGlyph(TStream& Stream);
  void WriteImageGlyph(TStream& Stream);

  // Regenerates and schedules a repaint: what most property writers do after storing.
  void Changed();
  // Releases the rest of this button's group and flips this one (a click's effect).
  void GroupRelease();

  // result = (background AND mask) OR (image AND NOT mask), on `canvas` from (0, 0).
  static void Composite(TCanvas& canvas, TBitmap& image, TBitmap& mask);

  // Synthesis steps, in RebuildImages order; Work says at what size and into what.
  void Synthesize(TWorkImages& Work);
  std::unique_ptr<TBitmap> NewWorkBitmap(const TWorkImages& Work, bool Filled) const;
  void DrawDiscs(TWorkImages& Work);
  void DrawBevels(TWorkImages& Work);
  void ShadeFace(TWorkImages& Work);
  void ShadeFacePixel(const TFaceShading& Face, int X, int Y, double Nx, double Ny, double Nz);
  void DrawCaption(TWorkImages& Work);
  void ComposeImages(TWorkImages& Work);
  std::unique_ptr<TBitmap> ScaledGlyph(double scale) const;

  int FFaceRed = 128;
  int FFaceGreen = 128;
  int FFaceBlue = 128;
  std::unique_ptr<TBitmap> FImageOut;
  std::unique_ptr<TBitmap> FImageIn;
  std::unique_ptr<TBitmap> FImageMask;
  std::unique_ptr<TBitmap> FGlyph;
  int FLastWidth = -1;
  int FLastHeight = -1;
  int FBevelWidth = 2;
  int FGroupIndex = 0;
  int FNumGlyphs = 1;
  int FGlyphIndex = 1;
  bool FGlyphValid = false;
  bool FTracking = false;
  bool FDownAtPress = false;
  bool FDown = false;
  bool FAllowAllUp = false;
  bool FFaceShaded = true;
  bool FGlyphShaded = true;
  bool FGlyphMapped = false;
  bool FGlyphTransparent = true;
  bool FFaceTransparent = false;
  TColor FBorderColor = clGray;
  TColor FFaceColor = clGray;
  TNotifyEvent FOnClick;
  TNotifyEvent FOnDblClick;
  THemisphereBevel FBevelOuter = hbLowered;
  THemisphereBevel FBevelInner = hbNone;
  TMouseEvent FOnMouseDown;
  TMouseEvent FOnMouseUp;
  TMouseMoveEvent FOnMouseMove;
  TFormBorderStyle FBorderStyle = bsNone;
  double FAttenControl = 1.0;
  std::string FCaption;
  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TScaledImages> FScaled;  // none until painted at a scale other than 1

  TDragDropEvent FOnDragDrop;
  TDragOverEvent FOnDragOver;
  TEndDragEvent FOnEndDrag;
  TStartDragEvent FOnStartDrag;
};

// Makes THemisphereButton known to the form reader; the application and the tools
// call it before reading a form.
void RegisterHemisphereClasses();
