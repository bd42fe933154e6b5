// TCanvas: drawing into a TBitmap through an origin and a clip rectangle.
#include "ui/Graphics.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/RasterOps.h"

namespace {

// Geometry in 64 bits, so that canvas coordinates near the int limits stay exact.
struct Box {
  // Coordinates are half-open: Right and Bottom lie just past the box. A box with zero or negative
  // width or height is empty.
  int64_t Left, Top, Right, Bottom;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};
// Boxes that do not overlap give an inverted box, so callers test Empty instead of using the
// widths. For example, {0,0,10,10} and {20,0,30,10} give Left 20 and Right 10.
Box Intersect(Box a, Box b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
}
Box ToBox(const TRect& r) {
  return {r.Left, r.Top, r.Right, r.Bottom};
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

// The origin is zero and the clip has no practical limit, so Drawable comes down to the bitmap's
// own size.
void TCanvas::Bind(TBitmap* bitmap) {
  FBitmap = bitmap;
  FOrigin = {};
  FClip = TRect{0, 0, INT_MAX, INT_MAX};
}

// The origin is added to canvas coordinates to reach bitmap pixels. The clip is already in bitmap
// coordinates, because Drawable intersects it with the bitmap without shifting it.
void TCanvas::Bind(TBitmap* bitmap, int originX, int originY, TRect clip) {
  FBitmap = bitmap;
  FOrigin = {originX, originY};
  FClip = clip;
}

// Returns the bitmap-pixel area that drawing may touch, or an empty rectangle without a bitmap.
// The result is bounded by the bitmap size, so converting it back to int is exact.
TRect TCanvas::Drawable() const {
  if (!FBitmap) return {};
  const Box b = Intersect(ToBox(FClip), Box{0, 0, FBitmap->FWidth, FBitmap->FHeight});
  if (b.Empty()) return {};
  return TRect{int(b.Left), int(b.Top), int(b.Right), int(b.Bottom)};
}

// This is the drawable area in canvas coordinates. With origin (10,5) and drawable {10,5,50,25} it
// gives {0,0,40,20}.
TRect TCanvas::ClipRect() const {
  const TRect d = Drawable();
  if (d.Empty()) return {};
  return TRect{d.Left - FOrigin.X, d.Top - FOrigin.Y, d.Right - FOrigin.X, d.Bottom - FOrigin.Y};
}

// Nothing is checked here: callers must already have clipped y and [left, right) to the bitmap.
// The row offset is computed in size_t so that y times width cannot overflow int.
void TCanvas::FillSpan(int y, int left, int right, uint32_t pixel) {
  if (left < right)
    std::fill(FBitmap->Data() + size_t(y) * size_t(FBitmap->FWidth) + left,
              FBitmap->Data() + size_t(y) * size_t(FBitmap->FWidth) + right, pixel);
}

// The rectangle is shifted by the origin in 64 bits, clipped, and filled row by row. A bsClear
// brush draws nothing, and with no bitmap Drawable is empty.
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
  // This shift maps a bitmap x to its source x. With sx 5 and dest.Left 12, shiftX is -7, so
  // bitmap pixel 12 reads source pixel 5.
  const int64_t shiftX = int64_t(sx) - dest.Left, shiftY = int64_t(sy) - dest.Top;
  Box r = Intersect(dest, ToBox(Drawable()));
  // This keeps only the columns and rows whose source pixel exists, that is, where x + shiftX lies
  // in [0, source width).
  r = Intersect(r, Box{-shiftX, -shiftY, source.FWidth - shiftX, source.FHeight - shiftY});
  if (r.Empty()) return;

  const int cw = int(r.Right - r.Left), ch = int(r.Bottom - r.Top);
  const size_t dStride = size_t(FBitmap->FWidth);
  uint32_t* d = FBitmap->Data() + size_t(r.Top) * dStride + size_t(r.Left);
  const uint32_t* s =
      source.Data() + size_t(r.Top + shiftY) * size_t(source.FWidth) + size_t(r.Left + shiftX);
  size_t sStride = size_t(source.FWidth);

  // Within one bitmap, overlapping areas read the source as it was before the copy.
  std::vector<uint32_t> copy;
  // A copy is made only when source and destination are the same bitmap and the two rectangles
  // overlap on both axes. Otherwise rows are read in place. Combine then applies FCopyMode with
  // the brush pixel.
  if (&source == FBitmap && (shiftX != 0 || shiftY != 0) && std::abs(shiftX) < cw && std::abs(shiftY) < ch) {
    copy.resize(size_t(cw) * size_t(ch));
    for (int row = 0; row < ch; ++row)
      std::copy_n(s + row * sStride, cw, copy.data() + size_t(row) * size_t(cw));
    s = copy.data();
    sStride = size_t(cw);
  }
  Combine(FCopyMode, ColorToPixel(FBrush.Color()), d, dStride, s, sStride, cw, ch);
}

// The smaller of the two rectangles' sizes is copied. The source corner is converted to
// source-bitmap pixels through the source's origin, and the destination stays in this canvas's
// coordinates for CopyPixels to shift. Source corners outside int range copy nothing.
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

// The graphic is drawn at its own size, with right and bottom clamped to INT_MAX so that x + width
// cannot overflow.
void TCanvas::Draw(int x, int y, TGraphic& graphic) {
  if (graphic.Empty()) return;
  const int64_t right = std::min<int64_t>(int64_t(x) + graphic.Width(), INT_MAX);
  const int64_t bottom = std::min<int64_t>(int64_t(y) + graphic.Height(), INT_MAX);
  graphic.Draw(*this, TRect{x, y, int(right), int(bottom)});
}

// Corners may come in either order. Nothing is drawn when both pen and brush are clear, or when a
// side is zero or larger than MaxEllipseSize. FEllipse supplies one span row per pixel row,
// measured from the box's left edge.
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
  // Only rows inside the clip are visited. With top -3 and clip.Top 0, first is 3, skipping the
  // rows above the bitmap.
  const int64_t first = std::max<int64_t>(0, clip.Top - top), last = std::min<int64_t>(h, clip.Bottom - top);
  for (int64_t j = first; j < last; ++j) {
    const TEllipseRow& row = rows[size_t(j)];
    const int64_t y = top + j;
    // Without an outline the whole row takes the brush. Otherwise the pen covers both ends,
    // outside InnerLeft and InnerRight, and the brush fills between them only when filling.
    if (!outline) {
      span(y, row.Left, row.Right, brush);
      continue;
    }
    span(y, row.Left, row.InnerLeft, pen);
    if (fill) span(y, row.InnerLeft, row.InnerRight, brush);
    span(y, row.InnerRight, row.Right, pen);
  }
}

// The canvas's own engine is used when one is set, and the platform's otherwise.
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

// The text cell is first filled with the brush, which bsClear skips. Each covered pixel is then
// blended toward the font colour by its mask coverage.
void TCanvas::TextOut(int x, int y, std::string_view utf8) {
  if (!FBitmap) return;
  const os::TextMask mask = TextEngine().Render(FFont.Spec(), utf8);
  const int w = mask.Extent.Width, h = mask.Extent.Height;
  // A mask whose coverage holds fewer than w times h bytes draws nothing, not even the background.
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
  const bool twoValued = FTextMode == tmTwoValued;
  for (int64_t by = r.Top; by < r.Bottom; ++by) {
    // The mask is read starting at the clipped pixel, at row by - my and column r.Left - mx.
    const uint8_t* cov = mask.Coverage.data() + size_t(by - my) * size_t(w) + size_t(r.Left - mx);
    uint32_t* d = FBitmap->Data() + size_t(by) * size_t(FBitmap->FWidth);
    for (int64_t bx = r.Left; bx < r.Right; ++bx, ++cov) {
      // In two-valued mode, coverage of 128 or more is fully painted and anything lower is
      // skipped.
      const uint32_t a = twoValued ? (*cov >= 128 ? 255 : 0) : *cov;
      if (a == 0) continue;
      if (a == 255) {
        d[bx] = fg;
        continue;
      }
      const uint32_t p = d[bx], na = 255 - a;
      // This is a rounded linear blend. Back 0, front 255 and a 128 give (32640 + 127) / 255 =
      // 128.
      auto mix = [&](uint32_t back, uint32_t front) { return (back * na + front * a + 127) / 255; };
      d[bx] = mix(p >> 16 & 0xFF, fr) << 16 | mix(p >> 8 & 0xFF, fgr) << 8 | mix(p & 0xFF, fb);
    }
  }
}
