// Colours, fonts, pens, brushes, bitmaps and the canvas that draws into them.
// Everything is drawn by this code into our own 32-bit pixels; a window back end
// only presents finished pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/Os.h"
#include "ui/Classes.h"
#include "ui/Ellipse.h"

using TRect = os::Rect;
using TPoint = os::Point;

// The common part of two rectangles (empty, not inverted, when they don't meet).
inline TRect IntersectRect(TRect a, TRect b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}
// The smallest rectangle holding both; an empty one adds nothing.
inline TRect UnionRect(TRect a, TRect b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
               std::max(a.Bottom, b.Bottom)};
}

// ---------------------------------------------------------------------------
// Colours. A plain colour is 0x00BBGGRR (red in the low byte); a value whose top
// byte is 0x80 names a system colour by its index in the low byte.

using TColor = int32_t;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
constexpr TColor clLtGray = clSilver, clDkGray = clGray;
constexpr TColor clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;

constexpr TColor SystemColor(int index) {
  return static_cast<TColor>(0x80000000u | unsigned(index));
}
constexpr TColor clScrollBar = SystemColor(0), clBackground = SystemColor(1),
                 clActiveCaption = SystemColor(2), clInactiveCaption = SystemColor(3),
                 clMenu = SystemColor(4), clWindow = SystemColor(5), clWindowFrame = SystemColor(6),
                 clMenuText = SystemColor(7), clWindowText = SystemColor(8), clCaptionText = SystemColor(9),
                 clActiveBorder = SystemColor(10), clInactiveBorder = SystemColor(11),
                 clAppWorkSpace = SystemColor(12), clHighlight = SystemColor(13),
                 clHighlightText = SystemColor(14), clBtnFace = SystemColor(15),
                 clBtnShadow = SystemColor(16), clGrayText = SystemColor(17), clBtnText = SystemColor(18),
                 clInactiveCaptionText = SystemColor(19), clBtnHighlight = SystemColor(20),
                 cl3DDkShadow = SystemColor(21), cl3DLight = SystemColor(22), clInfoText = SystemColor(23),
                 clInfoBk = SystemColor(24), clHotLight = SystemColor(26),
                 clGradientActiveCaption = SystemColor(27), clGradientInactiveCaption = SystemColor(28),
                 clMenuHighlight = SystemColor(29), clMenuBar = SystemColor(30);

// What Pixels returns for a point the canvas can't read.
constexpr TColor CLR_INVALID = -1;

TColor SystemColorToRGB(TColor color);

// The RGB value drawn for a colour: system colours take the classic desktop scheme.
inline TColor ColorToRGB(TColor color) {
  return color < 0 ? SystemColorToRGB(color) : color & 0xFFFFFF;
}

// Between TColor (0x00BBGGRR) and bitmap pixels (0x00RRGGBB).
inline uint32_t ColorToPixel(TColor color) {
  const uint32_t c = static_cast<uint32_t>(ColorToRGB(color));
  return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}
inline TColor PixelToColor(uint32_t pixel) {
  return static_cast<TColor>((pixel & 0xFF) << 16 | (pixel & 0xFF00) | (pixel >> 16 & 0xFF));
}

// Colour names as the form stream writes them ("clBlue", "clBtnFace"); case-insensitive.
bool ColorToIdent(int64_t color, std::string& ident);
bool IdentToColor(std::string_view ident, int64_t& color);
bool IdentToColor(std::string_view ident, TColor& color);
// A name where there is one, else "$" and eight hex digits; StringToColor reads
// both and decimal numbers, and throws Exception for anything else.
std::string ColorToString(TColor color);
TColor StringToColor(std::string_view s);

// A published colour property, written by name when the colour has one.
template <class C, class G, class S>
TPropInfo ColorProp(std::string name, G get, S set) {
  TPropInfo p = Prop::Color<C>(std::move(name), get, set);
  p.IdentToInt = [](std::string_view s, int64_t& v) { return IdentToColor(s, v); };
  p.IntToIdent = [](int64_t v, std::string& s) { return ColorToIdent(v, s); };
  return p;
}

// ---------------------------------------------------------------------------
// Fonts.

constexpr int ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, MAC_CHARSET = 77,
              SHIFTJIS_CHARSET = 128, HANGEUL_CHARSET = 129, JOHAB_CHARSET = 130, GB2312_CHARSET = 134,
              CHINESEBIG5_CHARSET = 136, GREEK_CHARSET = 161, TURKISH_CHARSET = 162, VIETNAMESE_CHARSET = 163,
              HEBREW_CHARSET = 177, ARABIC_CHARSET = 178, BALTIC_CHARSET = 186, RUSSIAN_CHARSET = 204,
              THAI_CHARSET = 222, EASTEUROPE_CHARSET = 238, OEM_CHARSET = 255;

bool CharsetToIdent(int64_t charset, std::string& ident);
bool IdentToCharset(std::string_view ident, int64_t& charset);

// A published character-set property, written by name when the value has one.
template <class C, class G, class S>
TPropInfo CharsetProp(std::string name, G get, S set) {
  TPropInfo p = Prop::Int<C>(std::move(name), get, set);
  p.IdentToInt = [](std::string_view s, int64_t& v) { return IdentToCharset(s, v); };
  p.IntToIdent = [](int64_t v, std::string& s) { return CharsetToIdent(v, s); };
  return p;
}

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
extern const std::vector<std::string> kFontStyleNames;

// A set of TFontStyle; bit n stands for style n, as the form stream stores sets and
// as os::FontStyleBits numbers them.
class TFontStyles {
 public:
  constexpr TFontStyles() = default;
  constexpr TFontStyles(std::initializer_list<TFontStyle> styles) {
    for (TFontStyle s : styles) FBits |= 1u << s;
  }
  static constexpr TFontStyles FromBits(unsigned bits) {
    TFontStyles s;
    s.FBits = bits & 15;
    return s;
  }
  constexpr unsigned Bits() const { return FBits; }
  constexpr bool Contains(TFontStyle s) const { return (FBits >> s & 1) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TFontStyles operator+(TFontStyle s) const { return FromBits(FBits | 1u << s); }
  constexpr TFontStyles operator-(TFontStyle s) const { return FromBits(FBits & ~(1u << s)); }
  constexpr bool operator==(const TFontStyles&) const = default;

 private:
  unsigned FBits = 0;
};

// What fonts, pens, brushes, graphics and pictures share: an OnChange event that
// every change of their state raises.
class TGraphicsObject : public TPersistent {
  P1_DECLARE_CLASS()
  TNotifyEvent OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange(this);
  }
  // A setter's usual body: a new value is kept and reported, the current one is not.
  template <class T>
  void Change(T& field, const T& value) {
    if (Store(field, value)) Changed();
  }
  // Assign's usual body for a class whose state is the given fields: copies them from a
  // source of the same class (other than the object itself) and reports the change.
  // False for a source of another class, which the caller passes on.
  template <class Self, class... T>
  bool AssignFields(TPersistent* source, T Self::*... fields) {
    auto* from = dynamic_cast<Self*>(source);
    if (!from) return false;
    if (from == this) return true;
    Self& self = static_cast<Self&>(*this);
    ((self.*fields = from->*fields), ...);
    Changed();
    return true;
  }
};

class TFont : public TGraphicsObject {
  P1_DECLARE_CLASS()
  TFont() = default;
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;
  void Assign(TPersistent* source) override;

  int Charset() const { return FCharset; }
  void SetCharset(int value) { Change(FCharset, value); }
  TColor Color() const { return FColor; }
  void SetColor(TColor value) { Change(FColor, value); }
  // Negative: the character height in pixels; positive: the cell height.
  int Height() const { return FHeight; }
  void SetHeight(int value) { Change(FHeight, value); }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles value) { Change(FStyle, value); }
  // In points, at PixelsPerInch; derived from Height.
  int Size() const;
  void SetSize(int points);
  int PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int value);

  os::FontSpec Spec() const { return os::FontSpec{FName, FHeight, FStyle.Bits()}; }

 private:
  int FCharset = DEFAULT_CHARSET;
  TColor FColor = clWindowText;
  int FHeight = -11;
  std::string FName = "MS Sans Serif";
  TFontStyles FStyle;
  int FPixelsPerInch = 96;
};

// ---------------------------------------------------------------------------
// Pens and brushes. Dashed pen styles draw solid.

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TBrushStyle { bsSolid, bsClear };
extern const std::vector<std::string> kPenStyleNames, kBrushStyleNames;

class TPen : public TGraphicsObject {
  P1_DECLARE_CLASS()
  TPen() = default;
  TPen(const TPen&) = delete;
  TPen& operator=(const TPen&) = delete;
  void Assign(TPersistent* source) override;

  TColor Color() const { return FColor; }
  void SetColor(TColor value) { Change(FColor, value); }
  int Width() const { return FWidth; }
  void SetWidth(int value);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle value);

 private:
  TColor FColor = clBlack;
  int FWidth = 1;
  TPenStyle FStyle = psSolid;
};

class TBrush : public TGraphicsObject {
  P1_DECLARE_CLASS()
  TBrush() = default;
  TBrush(const TBrush&) = delete;
  TBrush& operator=(const TBrush&) = delete;
  void Assign(TPersistent* source) override;

  TColor Color() const { return FColor; }
  void SetColor(TColor value) { Change(FColor, value); }
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle value);

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

// ---------------------------------------------------------------------------
// Graphics.

class TCanvas;

class TGraphic : public TGraphicsObject {
  P1_DECLARE_CLASS()
  TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void SetWidth(int value) = 0;
  virtual void SetHeight(int value) = 0;
  virtual bool Empty() const = 0;

  // The whole file image, from the stream's position to its end.
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path);

  // A new, empty graphic of the same class (a picture copies graphics through it);
  // null for a class that can't be copied.
  virtual std::unique_ptr<TGraphic> NewOfSameKind() const { return nullptr; }

  // "Data" in the form stream: a 32-bit length, then the file image.
  void DefineProperties(TFiler& filer) override;

 protected:
  friend class TCanvas;
  // Draws at dest's top-left with the canvas's CopyMode, cut to dest's size.
  virtual void Draw(TCanvas& canvas, const TRect& dest) = 0;
};

enum TPixelFormat { pf24bit, pf32bit };

class TBitmap : public TGraphic {
  P1_DECLARE_CLASS()
  TBitmap();
  TBitmap(int width, int height);
  ~TBitmap() override;
  void Assign(TPersistent* source) override;

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  // Newly exposed pixels are white; the rest keep their place.
  void SetWidth(int value) override { SetSize(value, FHeight); }
  void SetHeight(int value) override { SetSize(FWidth, value); }
  void SetSize(int width, int height);
  bool Empty() const override { return FWidth == 0 || FHeight == 0; }
  std::unique_ptr<TGraphic> NewOfSameKind() const override { return std::make_unique<TBitmap>(); }

  // What SaveToStream writes; loading remembers the file's depth (32 stays 32,
  // anything else becomes 24).
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat value) { FPixelFormat = value; }

  // Pixels are 0x00RRGGBB, rows top-down and contiguous: row y + 1 starts Width()
  // pixels after row y. Throws Exception for a row outside the bitmap.
  uint32_t* ScanLine(int y) {
    CheckRow(y);
    return Data() + size_t(y) * size_t(FWidth);
  }
  const uint32_t* ScanLine(int y) const {
    CheckRow(y);
    return Data() + size_t(y) * size_t(FWidth);
  }
  os::PixelView View() const { return os::PixelView{Data(), FWidth, FHeight, FWidth}; }

  // Owned, created on first use; the pointer stays valid for the bitmap's life.
  TCanvas* Canvas();

  // Hands the pixels to the system and frees this copy, where the system can keep
  // them (see os::Platform::StoreImage). Any access to the pixels (ScanLine, View,
  // the canvas) takes them back whole; drawing the bitmap reads only what it draws.
  void Dormant();
  bool IsDormant() const { return FStored || !FEncoded.empty(); }
  // Copies `area` (inside the bitmap) to `out`, rows `stride` pixels apart; a
  // dormant bitmap fetches only those rows and stays dormant.
  void ReadPixels(const TRect& area, uint32_t* out, int stride) const;

  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // The BMP file image, as SaveToStream writes it.
  std::vector<uint8_t> SaveToBytes() const;
  void LoadFromBytes(std::span<const uint8_t> file);
  // Loads dormant. An uncompressed file from a lasting stream (the program's own
  // resources) is kept as it is and decoded a band at a time where it is drawn;
  // from another stream it is decoded a band at a time straight into the
  // platform's image. Either way its pixels are never all held here.
  void LoadDormant(TStream& stream);

 protected:
  void Draw(TCanvas& canvas, const TRect& dest) override;

 private:
  friend class TCanvas;
  void CheckRow(int y) const {
    if (static_cast<unsigned>(y) >= static_cast<unsigned>(FHeight)) ScanLineError(y);
  }
  [[noreturn]] void ScanLineError(int y) const;
  uint32_t* Data() const {
    if (IsDormant()) Revive();
    return FPixels.data();
  }
  void Revive() const;
  // Copies `area` of a dormant bitmap to `out`, rows `stride` pixels apart.
  void ReadDormant(const TRect& area, uint32_t* out, int stride) const;
  void LoadDormantFromBytes(std::span<const uint8_t> file);
  // A loaded picture's pixels are in `stored`, or in `encoded` as its file.
  void KeepDormant(std::unique_ptr<os::StoredImage> stored, std::span<const uint8_t> encoded, int width, int height,
                   int bitsPerPixel);
  // Calls `load` with the rest of the stream as one block of bytes.
  template <class F>
  void WithFileBytes(TStream& stream, F load);

  int FWidth = 0, FHeight = 0;
  // Mutable: reading a dormant bitmap brings its pixels back first.
  mutable std::vector<uint32_t> FPixels;
  mutable std::unique_ptr<os::StoredImage> FStored;  // the pixels, while dormant
  mutable std::span<const uint8_t> FEncoded;         // or the file that holds them
  TPixelFormat FPixelFormat = pf32bit;
  std::unique_ptr<TCanvas> FCanvas;
};

// ---------------------------------------------------------------------------
// The canvas.

// Raster operations of CopyRect and Draw, as the components number them.
constexpr int SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
              SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6,
              MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09,
              PATINVERT = 0x005A0049, DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;

// The ternary raster operation `rop` (its truth table is bits 16..23) applied bit
// by bit to pattern, source and destination pixels.
uint32_t RasterOp(int rop, uint32_t pattern, uint32_t source, uint32_t dest);

// How TextOut turns the text engine's coverage into pixels: blended into what lies
// beneath, or two-valued (the font colour where a glyph covers at least half a
// pixel, nothing elsewhere) for bitmaps that must keep only their own colours, as masks.
enum TTextMode { tmAntialiased, tmTwoValued };

class TCanvas {
 public:
  TCanvas();
  // Draws on the whole of `bitmap`, following its size.
  explicit TCanvas(TBitmap* bitmap);
  // Draws on `bitmap` with canvas point (0, 0) at bitmap point (originX, originY),
  // touching only `clip` (bitmap coordinates).
  TCanvas(TBitmap* bitmap, int originX, int originY, TRect clip);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  void Bind(TBitmap* bitmap);
  void Bind(TBitmap* bitmap, int originX, int originY, TRect clip);
  TBitmap* Bitmap() const { return FBitmap; }
  TPoint Origin() const { return FOrigin; }
  // The drawable area in canvas coordinates.
  TRect ClipRect() const;

  TFont* Font() { return &FFont; }
  TPen* Pen() { return &FPen; }
  TBrush* Brush() { return &FBrush; }
  int CopyMode() const { return FCopyMode; }
  void SetCopyMode(int rop) { FCopyMode = rop; }

  // CLR_INVALID outside the bitmap or the clip; a write there does nothing.
  TColor Pixels(int x, int y) const {
    const uint32_t* p = PixelAt(x, y);
    return p ? PixelToColor(*p) : CLR_INVALID;
  }
  void SetPixel(int x, int y, TColor color) {
    if (uint32_t* p = PixelAt(x, y)) *p = ColorToPixel(color);
  }

  void FillRect(const TRect& rect);
  // Combines source pixels with these by CopyMode. Rects of different sizes copy
  // their common top-left part; pixels outside the source bitmap are left alone.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);
  void Draw(int x, int y, TGraphic& graphic);
  // The ellipse inscribed in the box, right and bottom exclusive (see ui/Ellipse.h):
  // outlined with the pen, filled with the brush unless it is bsClear.
  void Ellipse(int x1, int y1, int x2, int y2);
  void Ellipse(const TRect& box) { Ellipse(box.Left, box.Top, box.Right, box.Bottom); }

  // Text with the canvas font, top-left at (x, y). A solid brush fills the text's
  // extent first; with bsClear only the letters are drawn.
  int TextWidth(std::string_view utf8);
  int TextHeight(std::string_view utf8);
  os::TextExtent TextExtent(std::string_view utf8);
  void TextOut(int x, int y, std::string_view utf8);
  TTextMode TextMode() const { return FTextMode; }
  void SetTextMode(TTextMode mode) { FTextMode = mode; }
  // The text engine to use instead of the platform's (tests); null for the platform's.
  void SetTextEngine(os::Text* engine) { FTextEngine = engine; }

 private:
  friend class TBitmap;
  uint32_t* PixelAt(int x, int y) const {
    if (!FBitmap) return nullptr;
    const int64_t bx = int64_t(x) + FOrigin.X, by = int64_t(y) + FOrigin.Y;
    if (bx < FClip.Left || bx >= FClip.Right || by < FClip.Top || by >= FClip.Bottom) return nullptr;
    if (bx < 0 || bx >= FBitmap->FWidth || by < 0 || by >= FBitmap->FHeight) return nullptr;
    return FBitmap->Data() + by * FBitmap->FWidth + bx;
  }
  // The clip in bitmap coordinates, cut to the bitmap.
  TRect Drawable() const;
  // Combines w x h pixels of `source` from (sx, sy) into canvas point (x, y).
  void CopyPixels(int x, int y, const TBitmap& source, int sx, int sy, int w, int h);
  // Fills pixels [left, right) of bitmap row y, already clipped horizontally.
  void FillSpan(int y, int left, int right, uint32_t pixel);
  os::Text& TextEngine() const;

  TBitmap* FBitmap = nullptr;
  TPoint FOrigin;
  TRect FClip;  // bitmap coordinates
  TFont FFont;
  TPen FPen;
  TBrush FBrush;
  int FCopyMode = SRCCOPY;
  os::Text* FTextEngine = nullptr;
  TTextMode FTextMode = tmAntialiased;
  TEllipseShape FEllipse;
};
