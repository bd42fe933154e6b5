#include "ui/Graphics.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/Bmp.h"

namespace {

struct IdentEntry {
  int64_t Value;
  const char* Name;
};

bool ValueToIdent(std::span<const IdentEntry> table, int64_t value, std::string& ident) {
  for (const IdentEntry& e : table)
    if (e.Value == value) {
      ident = e.Name;
      return true;
    }
  return false;
}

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

// Rounds like the system's MulDiv: to nearest, halves away from zero.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  int64_t p = int64_t(number) * numerator;
  const int64_t d = denominator < 0 ? -int64_t(denominator) : denominator;
  if (denominator < 0) p = -p;
  const int64_t q = p >= 0 ? (p + d / 2) / d : -((-p + d / 2) / d);
  return int(std::clamp<int64_t>(q, INT_MIN, INT_MAX));
}

// Geometry in 64 bits, so that canvas coordinates near the int limits stay exact.
struct Box {
  int64_t Left, Top, Right, Bottom;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};
Box Intersect(Box a, Box b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
}
Box ToBox(const TRect& r) {
  return {r.Left, r.Top, r.Right, r.Bottom};
}

}  // namespace

// ---------------------------------------------------------------------------
// Colours

TColor SystemColorToRGB(TColor color) {
  const unsigned index = static_cast<unsigned>(color) & 0xFF;
  return index < kSystemColors.size() ? kSystemColors[index] : 0;
}

bool ColorToIdent(int64_t color, std::string& ident) {
  return ValueToIdent(kColorNames, color, ident);
}

bool IdentToColor(std::string_view ident, int64_t& color) {
  return IdentToValue(kColorNames, ident, color);
}

bool IdentToColor(std::string_view ident, TColor& color) {
  int64_t v;
  if (!IdentToColor(ident, v)) return false;
  color = static_cast<TColor>(v);
  return true;
}

std::string ColorToString(TColor color) {
  std::string s;
  if (ColorToIdent(color, s)) return s;
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(color));
  return buf;
}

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
  if (v > UINT32_MAX || v < INT32_MIN) throw Exception("'" + std::string(s) + "' is not a valid colour");
  return static_cast<TColor>(static_cast<uint32_t>(v));
}

bool CharsetToIdent(int64_t charset, std::string& ident) {
  return ValueToIdent(kCharsetNames, charset, ident);
}
bool IdentToCharset(std::string_view ident, int64_t& charset) {
  return IdentToValue(kCharsetNames, ident, charset);
}

const std::vector<std::string> kFontStyleNames = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
const std::vector<std::string> kPenStyleNames = {"psSolid",      "psDash",  "psDot",        "psDashDot",
                                                 "psDashDotDot", "psClear", "psInsideFrame"};
const std::vector<std::string> kBrushStyleNames = {"bsSolid", "bsClear"};

// ---------------------------------------------------------------------------
// TFont

const TClassInfo& TFont::StaticClass() {
  using F = TFont;
  static const TClassInfo info =
      TClassInfo{"TFont",
                 &TPersistent::StaticClass(),
                 nullptr,
                 {
                     CharsetProp<F>("Charset", &F::Charset, &F::SetCharset),
                     ColorProp<F>("Color", &F::Color, &F::SetColor),
                     Prop::Int<F>("Height", &F::Height, &F::SetHeight),
                     Prop::String<F>("Name", &F::Name, &F::SetName),
                     Prop::Int<F>("Size", &F::Size, &F::SetSize).NotStored(),
                     Prop::Set<F>(
                         "Style", kFontStyleNames, [](F& f) { return f.Style().Bits(); },
                         [](F& f, int64_t v) { f.SetStyle(TFontStyles::FromBits(unsigned(v))); }),
                 }};
  return info;
}

void TFont::Assign(TPersistent* source) {
  if (auto* f = dynamic_cast<TFont*>(source)) {
    if (f == this) return;
    FCharset = f->FCharset;
    FColor = f->FColor;
    FHeight = f->FHeight;
    FName = f->FName;
    FStyle = f->FStyle;
    FPixelsPerInch = f->FPixelsPerInch;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TFont::Changed() {
  if (OnChange) OnChange(this);
}

void TFont::SetCharset(int value) {
  if (value == FCharset) return;
  FCharset = value;
  Changed();
}

void TFont::SetColor(TColor value) {
  if (value == FColor) return;
  FColor = value;
  Changed();
}

void TFont::SetHeight(int value) {
  if (value == FHeight) return;
  FHeight = value;
  Changed();
}

void TFont::SetName(const std::string& value) {
  if (value == FName || value.empty()) return;
  FName = value;
  Changed();
}

void TFont::SetStyle(TFontStyles value) {
  if (value == FStyle) return;
  FStyle = value;
  Changed();
}

int TFont::Size() const {
  return -MulDiv(FHeight, 72, FPixelsPerInch);
}

void TFont::SetSize(int points) {
  SetHeight(-MulDiv(points, FPixelsPerInch, 72));
}

void TFont::SetPixelsPerInch(int value) {
  if (value > 0) FPixelsPerInch = value;
}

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

// ---------------------------------------------------------------------------
// TGraphic

const TClassInfo& TGraphic::StaticClass() {
  static const TClassInfo info = TClassInfo{"TGraphic", &TPersistent::StaticClass()};
  return info;
}

void TGraphic::LoadFromFile(const std::string& path) {
  TMemoryStream stream;
  stream.LoadFromFile(path);
  try {
    LoadFromStream(stream);
  } catch (const Exception& e) {
    throw EReadError(path + ": " + e.Message());
  }
}

void TGraphic::SaveToFile(const std::string& path) {
  TMemoryStream stream;
  SaveToStream(stream);
  stream.SaveToFile(path);
}

void TGraphic::DefineProperties(TFiler& filer) {
  filer.DefineBinaryProperty(
      "Data",
      [this](TStream& s) {
        const int32_t size = s.ReadInt32();
        if (size < 0 || uint64_t(size) > s.Remaining())
          throw EReadError("Graphic data past end of its block");
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        s.ReadBuffer(bytes.data(), bytes.size());
        TMemoryStream image(std::move(bytes));
        LoadFromStream(image);
      },
      [this](TStream& s) {
        TMemoryStream image;
        SaveToStream(image);
        s.WriteInt32(static_cast<int32_t>(image.Size()));
        s.WriteBuffer(image.Bytes().data(), image.Bytes().size());
      },
      !Empty());
}

void TGraphic::Changed() {
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------
// TBitmap

const TClassInfo& TBitmap::StaticClass() {
  static const TClassInfo info = TClassInfo{"TBitmap", &TGraphic::StaticClass()};
  return info;
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height) {
  SetSize(width, height);
}

TBitmap::~TBitmap() = default;

void TBitmap::ScanLineError(int y) const {
  throw Exception("Scan line " + std::to_string(y) + " out of range (bitmap height " +
                  std::to_string(FHeight) + ")");
}

void TBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0) throw Exception("Bitmap size cannot be negative");
  if (width > bmp::MaxDimension || height > bmp::MaxDimension || int64_t(width) * height > bmp::MaxPixels)
    throw Exception("Bitmap too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  if (width == FWidth && height == FHeight) return;
  std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xFFFFFF);
  const int w = std::min(width, FWidth), h = std::min(height, FHeight);
  for (int y = 0; y < h; ++y)
    std::copy_n(FPixels.data() + size_t(y) * size_t(FWidth), w, pixels.data() + size_t(y) * size_t(width));
  FPixels = std::move(pixels);
  FWidth = width;
  FHeight = height;
  Changed();
}

TCanvas* TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(this);
  return FCanvas.get();
}

void TBitmap::Assign(TPersistent* source) {
  if (auto* b = dynamic_cast<TBitmap*>(source)) {
    if (b == this) return;
    FPixels = b->FPixels;
    FWidth = b->FWidth;
    FHeight = b->FHeight;
    FPixelFormat = b->FPixelFormat;
    Changed();
    return;
  }
  if (!source) {
    SetSize(0, 0);
    return;
  }
  TGraphic::Assign(source);
}

void TBitmap::LoadFromBytes(std::span<const uint8_t> file) {
  if (file.empty()) {
    SetSize(0, 0);
    return;
  }
  bmp::Image img = bmp::Decode(file);
  FPixels = std::move(img.Pixels);
  FWidth = img.Width;
  FHeight = img.Height;
  FPixelFormat = img.BitsPerPixel == 32 ? pf32bit : pf24bit;
  Changed();
}

std::vector<uint8_t> TBitmap::SaveToBytes() const {
  return bmp::Encode(FPixels.data(), FWidth, FHeight, FWidth, FPixelFormat == pf32bit ? 32 : 24);
}

void TBitmap::LoadFromStream(TStream& stream) {
  // The budget of the decoder, plus headers and a full 256-colour table.
  constexpr uint64_t kMaxFile = uint64_t(bmp::MaxPixels) * 4 + 4096;
  const uint64_t size = stream.Remaining();
  if (size > kMaxFile) throw Exception("BMP: file too large");
  if (const std::span<const uint8_t> view = stream.Unread(); view.size() == size) {
    LoadFromBytes(view);
    stream.SetPosition(stream.Position() + size);
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  stream.ReadBuffer(bytes.data(), bytes.size());
  LoadFromBytes(bytes);
}

void TBitmap::SaveToStream(TStream& stream) {
  const std::vector<uint8_t> bytes = SaveToBytes();
  stream.WriteBuffer(bytes.data(), bytes.size());
}

void TBitmap::Draw(TCanvas& canvas, const TRect& dest) {
  canvas.CopyPixels(dest.Left, dest.Top, *this, 0, 0, std::min(FWidth, dest.Width()),
                    std::min(FHeight, dest.Height()));
}

// ---------------------------------------------------------------------------
// Raster operations

uint32_t RasterOp(int rop, uint32_t pattern, uint32_t source, uint32_t dest) {
  const unsigned table = unsigned(rop) >> 16 & 0xFF;
  uint32_t r = 0;
  // Truth-table index: pattern bit 4, source bit 2, destination bit 1.
  for (unsigned i = 0; i < 8; ++i)
    if (table >> i & 1)
      r |= (i & 4 ? pattern : ~pattern) & (i & 2 ? source : ~source) & (i & 1 ? dest : ~dest);
  return r & 0xFFFFFF;
}

namespace {

template <class Op>
void CombineRows(uint32_t* d, size_t dStride, const uint32_t* s, size_t sStride, int w, int h, Op op) {
  for (int y = 0; y < h; ++y, d += dStride, s += sStride)
    for (int x = 0; x < w; ++x) d[x] = op(s[x], d[x]) & 0xFFFFFF;
}

void Combine(int rop, uint32_t pattern, uint32_t* d, size_t dStride, const uint32_t* s, size_t sStride, int w,
             int h) {
  switch (rop) {
    case SRCCOPY:
      for (int y = 0; y < h; ++y, d += dStride, s += sStride) std::memmove(d, s, size_t(w) * sizeof *d);
      return;
    case SRCAND:
      return CombineRows(d, dStride, s, sStride, w, h, [](uint32_t a, uint32_t b) { return a & b; });
    case SRCERASE:
      return CombineRows(d, dStride, s, sStride, w, h, [](uint32_t a, uint32_t b) { return a & ~b; });
    case SRCPAINT:
      return CombineRows(d, dStride, s, sStride, w, h, [](uint32_t a, uint32_t b) { return a | b; });
    case NOTSRCCOPY:
      return CombineRows(d, dStride, s, sStride, w, h, [](uint32_t a, uint32_t) { return ~a; });
    case SRCINVERT:
      return CombineRows(d, dStride, s, sStride, w, h, [](uint32_t a, uint32_t b) { return a ^ b; });
    default:
      CombineRows(d, dStride, s, sStride, w, h,
                  [rop, pattern](uint32_t a, uint32_t b) { return RasterOp(rop, pattern, a, b); });
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TCanvas

TCanvas::TCanvas() = default;

TCanvas::TCanvas(TBitmap* bitmap) {
  Bind(bitmap);
}

TCanvas::TCanvas(TBitmap* bitmap, int originX, int originY, TRect clip) {
  Bind(bitmap, originX, originY, clip);
}

TCanvas::~TCanvas() = default;

void TCanvas::Bind(TBitmap* bitmap) {
  FBitmap = bitmap;
  FOrigin = {};
  FClip = TRect{0, 0, INT_MAX, INT_MAX};
}

void TCanvas::Bind(TBitmap* bitmap, int originX, int originY, TRect clip) {
  FBitmap = bitmap;
  FOrigin = {originX, originY};
  FClip = clip;
}

TRect TCanvas::Drawable() const {
  if (!FBitmap) return {};
  const Box b = Intersect(ToBox(FClip), Box{0, 0, FBitmap->FWidth, FBitmap->FHeight});
  if (b.Empty()) return {};
  return TRect{int(b.Left), int(b.Top), int(b.Right), int(b.Bottom)};
}

TRect TCanvas::ClipRect() const {
  const TRect d = Drawable();
  if (d.Empty()) return {};
  return TRect{d.Left - FOrigin.X, d.Top - FOrigin.Y, d.Right - FOrigin.X, d.Bottom - FOrigin.Y};
}

void TCanvas::FillSpan(int y, int left, int right, uint32_t pixel) {
  if (left < right)
    std::fill(FBitmap->FPixels.data() + size_t(y) * size_t(FBitmap->FWidth) + left,
              FBitmap->FPixels.data() + size_t(y) * size_t(FBitmap->FWidth) + right, pixel);
}

void TCanvas::FillRect(const TRect& rect) {
  if (FBrush.Style() == bsClear) return;
  const TRect d = Drawable();
  const Box r = Intersect(Box{int64_t(rect.Left) + FOrigin.X, int64_t(rect.Top) + FOrigin.Y,
                              int64_t(rect.Right) + FOrigin.X, int64_t(rect.Bottom) + FOrigin.Y},
                          ToBox(d));
  if (r.Empty()) return;
  const uint32_t pixel = ColorToPixel(FBrush.Color());
  for (int64_t y = r.Top; y < r.Bottom; ++y) FillSpan(int(y), int(r.Left), int(r.Right), pixel);
}

void TCanvas::CopyPixels(int x, int y, const TBitmap& source, int sx, int sy, int w, int h) {
  if (!FBitmap || w <= 0 || h <= 0) return;
  // Destination box in bitmap coordinates, and the shift that takes it to the source.
  const Box dest{int64_t(x) + FOrigin.X, int64_t(y) + FOrigin.Y, int64_t(x) + FOrigin.X + w,
                 int64_t(y) + FOrigin.Y + h};
  const int64_t shiftX = int64_t(sx) - dest.Left, shiftY = int64_t(sy) - dest.Top;
  Box r = Intersect(dest, ToBox(Drawable()));
  r = Intersect(r, Box{-shiftX, -shiftY, source.FWidth - shiftX, source.FHeight - shiftY});
  if (r.Empty()) return;

  const int cw = int(r.Right - r.Left), ch = int(r.Bottom - r.Top);
  const size_t dStride = size_t(FBitmap->FWidth);
  uint32_t* d = FBitmap->FPixels.data() + size_t(r.Top) * dStride + size_t(r.Left);
  const uint32_t* s =
      source.FPixels.data() + size_t(r.Top + shiftY) * size_t(source.FWidth) + size_t(r.Left + shiftX);
  size_t sStride = size_t(source.FWidth);

  // Within one bitmap, overlapping areas read the source as it was before the copy.
  std::vector<uint32_t> copy;
  if (&source == FBitmap && (shiftX != 0 || shiftY != 0) && std::abs(shiftX) < cw && std::abs(shiftY) < ch) {
    copy.resize(size_t(cw) * size_t(ch));
    for (int row = 0; row < ch; ++row)
      std::copy_n(s + row * sStride, cw, copy.data() + size_t(row) * size_t(cw));
    s = copy.data();
    sStride = size_t(cw);
  }
  Combine(FCopyMode, ColorToPixel(FBrush.Color()), d, dStride, s, sStride, cw, ch);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
  if (!source.FBitmap) return;
  const int64_t w = std::min(int64_t(dest.Right) - dest.Left, int64_t(sourceRect.Right) - sourceRect.Left);
  const int64_t h = std::min(int64_t(dest.Bottom) - dest.Top, int64_t(sourceRect.Bottom) - sourceRect.Top);
  if (w <= 0 || h <= 0) return;
  const int64_t sx = int64_t(sourceRect.Left) + source.FOrigin.X,
                sy = int64_t(sourceRect.Top) + source.FOrigin.Y;
  if (sx < INT_MIN || sx > INT_MAX || sy < INT_MIN || sy > INT_MAX) return;
  CopyPixels(dest.Left, dest.Top, *source.FBitmap, int(sx), int(sy), int(std::min<int64_t>(w, INT_MAX)),
             int(std::min<int64_t>(h, INT_MAX)));
}

void TCanvas::Draw(int x, int y, TGraphic& graphic) {
  if (graphic.Empty()) return;
  const int64_t right = std::min<int64_t>(int64_t(x) + graphic.Width(), INT_MAX);
  const int64_t bottom = std::min<int64_t>(int64_t(y) + graphic.Height(), INT_MAX);
  graphic.Draw(*this, TRect{x, y, int(right), int(bottom)});
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (!FBitmap) return;
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const bool fill = FBrush.Style() != bsClear, outline = FPen.Style() != psClear;
  if (!fill && !outline) return;
  const int64_t w = int64_t(x2) - x1, h = int64_t(y2) - y1;
  if (w <= 0 || h <= 0 || w > MaxEllipseSize || h > MaxEllipseSize) return;
  FEllipse.Compute(int(w), int(h), FPen.Width());

  const TRect clip = Drawable();
  const int64_t left = int64_t(x1) + FOrigin.X, top = int64_t(y1) + FOrigin.Y;
  const uint32_t brush = ColorToPixel(FBrush.Color()), pen = ColorToPixel(FPen.Color());
  auto span = [&](int64_t y, int64_t l, int64_t r, uint32_t pixel) {
    l = std::max<int64_t>(l + left, clip.Left);
    r = std::min<int64_t>(r + left, clip.Right);
    if (l < r) FillSpan(int(y), int(l), int(r), pixel);
  };
  const auto& rows = FEllipse.Rows();
  const int64_t first = std::max<int64_t>(0, clip.Top - top), last = std::min<int64_t>(h, clip.Bottom - top);
  for (int64_t j = first; j < last; ++j) {
    const TEllipseRow& row = rows[size_t(j)];
    const int64_t y = top + j;
    if (!outline) {
      span(y, row.Left, row.Right, brush);
      continue;
    }
    span(y, row.Left, row.InnerLeft, pen);
    if (fill) span(y, row.InnerLeft, row.InnerRight, brush);
    span(y, row.InnerRight, row.Right, pen);
  }
}

os::Text& TCanvas::TextEngine() const {
  return FTextEngine ? *FTextEngine : os::CurrentPlatform().TextEngine();
}

os::TextExtent TCanvas::TextExtent(std::string_view utf8) {
  return TextEngine().Measure(FFont.Spec(), utf8);
}

int TCanvas::TextWidth(std::string_view utf8) {
  return TextExtent(utf8).Width;
}

int TCanvas::TextHeight(std::string_view utf8) {
  return TextExtent(utf8).Height;
}

void TCanvas::TextOut(int x, int y, std::string_view utf8) {
  if (!FBitmap) return;
  const os::TextMask mask = TextEngine().Render(FFont.Spec(), utf8);
  const int w = mask.Extent.Width, h = mask.Extent.Height;
  if (w <= 0 || h <= 0 || mask.Coverage.size() < size_t(w) * size_t(h)) return;
  FillRect(TRect{x, y, x + w, y + h});

  const TRect clip = Drawable();
  const Box r = Intersect(Box{int64_t(x) + FOrigin.X, int64_t(y) + FOrigin.Y, int64_t(x) + FOrigin.X + w,
                              int64_t(y) + FOrigin.Y + h},
                          ToBox(clip));
  if (r.Empty()) return;
  const uint32_t fg = ColorToPixel(FFont.Color());
  const uint32_t fr = fg >> 16 & 0xFF, fgr = fg >> 8 & 0xFF, fb = fg & 0xFF;
  const int64_t mx = int64_t(x) + FOrigin.X, my = int64_t(y) + FOrigin.Y;
  for (int64_t by = r.Top; by < r.Bottom; ++by) {
    const uint8_t* cov = mask.Coverage.data() + size_t(by - my) * size_t(w) + size_t(r.Left - mx);
    uint32_t* d = FBitmap->FPixels.data() + size_t(by) * size_t(FBitmap->FWidth);
    for (int64_t bx = r.Left; bx < r.Right; ++bx, ++cov) {
      const uint32_t a = *cov;
      if (a == 0) continue;
      if (a == 255) {
        d[bx] = fg;
        continue;
      }
      const uint32_t p = d[bx], na = 255 - a;
      auto mix = [&](uint32_t back, uint32_t front) { return (back * na + front * a + 127) / 255; };
      d[bx] = mix(p >> 16 & 0xFF, fr) << 16 | mix(p >> 8 & 0xFF, fgr) << 8 | mix(p & 0xFF, fb);
    }
  }
}
