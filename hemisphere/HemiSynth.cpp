// Image synthesis of THemisphereButton: the disc masks, the shaded bevel rings,
// the lit face with its glyph, the caption, and their composition into the
// released image, the pressed image and the mask.
#include <algorithm>
#include <cmath>
#include <limits>

#include "hemisphere/Hemibtn.h"
#include "ui/Resample.h"

namespace {

int Clamp(int64_t v) {
  return static_cast<int>(
      std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int64_t FloorWide(long double v) {
  if (!(v >= -9.0e18L)) return v != v ? 0 : std::numeric_limits<int64_t>::min();
  if (v > 9.0e18L) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(std::floor(v));
}

TColor Grey(int g) {
  return static_cast<TColor>(g | g << 8 | g << 16);
}

void FillWhite(TCanvas& c, int w, int h) {
  // Setting the colour alone would leave a clear brush from an earlier step clear.
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(clWhite);
  c.FillRect(TRect{0, 0, w, h});
}

// Pen and brush for solid black discs.
void BlackDiscTools(TCanvas& c) {
  c.Pen()->SetColor(clBlack);
  c.Pen()->SetWidth(1);
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(clBlack);
}

// target := source combined with target by `rop`, over the whole image.
void Combine(TBitmap& target, int rop, TBitmap& source) {
  const TRect r{0, 0, target.Width(), target.Height()};
  TCanvas* c = target.Canvas();
  c->SetCopyMode(rop);
  c->CopyRect(r, *source.Canvas(), r);
}

}  // namespace

// One synthesis: its size and settings, the images it makes, and its working bitmaps.
// The button's own images take the settings as they are; images for a scale take
// sizes, bevel width, font height and glyph at that scale.
struct THemisphereButton::TWorkImages {
  int W = 0, H = 0, BevelWidth = 1;
  int CaptionInset = 2;  // taken off the size before the caption is centred
  TFont* Font = nullptr;
  TBitmap* Glyph = nullptr;
  int GlyphCellWidth = 0;  // for more than one cell
  TBitmap *Out = nullptr, *In = nullptr, *Mask = nullptr;

  std::unique_ptr<TBitmap> DiscInverse, FaceIn, FaceOut, OuterDisc, FaceDisc, RingOuter, RingInner;
  int BevelCount = 0;
};

struct THemisphereButton::TFaceShading {
  TCanvas* FaceDisc = nullptr;
  TCanvas* FaceOut = nullptr;
  TCanvas* FaceIn = nullptr;
  TCanvas* Mask = nullptr;
  TCanvas* Glyph = nullptr;
  TColor TransparentColor = CLR_INVALID;
  int GlyphWidth = 0;
  int CellW = 0, CellH = 0;
  int64_t CellX = 0;
  double Xc = 0, Yc = 0;
};

// ---------------------------------------------------------------------------

void THemisphereButton::RebuildImages() {
  FScaled.reset();  // made again from the new settings when next painted at a scale
  const int w = Width(), h = Height();
  if (InState(csLoading) || w < 2 || h < 2) return;
  TWorkImages work;
  work.W = w;
  work.H = h;
  work.BevelWidth = FBevelWidth;
  work.Font = FFont.get();
  work.Glyph = FGlyph.get();
  work.GlyphCellWidth = FNumGlyphs == 0 || FNumGlyphs == 1 ? 0 : FGlyph->Width() / FNumGlyphs;
  work.Out = FImageOut.get();
  work.In = FImageIn.get();
  work.Mask = FImageMask.get();
  Synthesize(work);
}

const THemisphereButton::TScaledImages& THemisphereButton::ScaledImages(double scale) {
  if (FScaled && FScaled->Scale == scale) return *FScaled;
  auto images = std::make_unique<TScaledImages>();
  images->Scale = scale;
  TFont font;
  font.Assign(FFont.get());
  font.SetHeight(os::ToDevice(FFont->Height(), scale));
  std::unique_ptr<TBitmap> glyph = ScaledGlyph(scale);
  TWorkImages work;
  work.W = os::ToDevice(Width(), scale);
  work.H = os::ToDevice(Height(), scale);
  work.BevelWidth = std::max(1, os::ToDevice(FBevelWidth, scale));
  work.CaptionInset = os::ToDevice(2, scale);
  work.Font = &font;
  work.Glyph = glyph.get();
  work.GlyphCellWidth =
      FNumGlyphs == 0 || FNumGlyphs == 1 ? 0 : os::ToDevice(FGlyph->Width() / FNumGlyphs, scale);
  work.Out = &images->Out;
  work.In = &images->In;
  work.Mask = &images->Mask;
  Synthesize(work);
  FScaled = std::move(images);
  return *FScaled;
}

std::unique_ptr<TBitmap> THemisphereButton::ScaledGlyph(double scale) const {
  auto out = std::make_unique<TBitmap>();
  if (!FGlyphValid || FGlyph->Empty()) return out;
  // Cells are enlarged one by one, so that no cell bleeds into its neighbour; the
  // columns past the last whole cell make one more.
  const int gw = FGlyph->Width(), gh = FGlyph->Height();
  const int cell = FNumGlyphs > 1 && gw / FNumGlyphs > 0 ? gw / FNumGlyphs : gw;
  std::vector<std::pair<int, int>> parts;  // source columns [first, last)
  for (int x = 0; x < gw; x += cell) parts.emplace_back(x, std::min(gw, x + cell));
  int width = 0;
  for (const auto& [l, r] : parts) width += os::ToDevice(r - l, scale);
  const int height = os::ToDevice(gh, scale);
  out->SetSize(width, height);
  if (width == 0 || height == 0) return out;

  // With a transparent colour, its pixels are left out of the filtering (weighted
  // by an opacity of 0) and a pixel at least half opaque keeps the glyph's colour;
  // the rest is the transparent colour again, exactly.
  const uint32_t key = FGlyph->ScanLine(gh - 1)[0];
  const bool keyed = FGlyphTransparent;
  std::vector<uint32_t> source(size_t(gw) * size_t(gh));
  for (int y = 0; y < gh; ++y)
    for (int x = 0; x < gw; ++x) {
      const uint32_t p = FGlyph->ScanLine(y)[x] & 0xFFFFFF;
      source[size_t(y) * size_t(gw) + size_t(x)] = !keyed ? p : p == key ? 0 : p | 0xFF000000u;
    }
  const TResampleAxis ay{scale, 0, gh};
  int at = 0;
  for (const auto& [l, r] : parts) {
    const int w = os::ToDevice(r - l, scale);
    const TResampleAxis ax{scale, double(at), r - l};
    EnlargePixels(os::PixelView{source.data() + l, r - l, gh, gw}, os::Point{0, 0}, ax, ay,
                  os::Rect{at, 0, at + w, height}, out->ScanLine(0) + at, width);
    at += w;
  }
  if (!keyed) return out;
  for (int y = 0; y < height; ++y) {
    uint32_t* row = out->ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x], a = p >> 24;
      if (a < 128) {
        row[x] = key;
        continue;
      }
      const auto solid = [&](int shift) {
        return std::min<uint32_t>(255, ((p >> shift & 0xFF) * 255 + a / 2) / a);
      };
      row[x] = solid(16) << 16 | solid(8) << 8 | solid(0);
    }
  }
  return out;
}

void THemisphereButton::Synthesize(TWorkImages& Work) {
  // Released on the way out, also when a step fails.
  Work.DiscInverse = NewWorkBitmap(Work, false);
  Work.FaceIn = NewWorkBitmap(Work, false);
  Work.FaceOut = NewWorkBitmap(Work, false);
  Work.OuterDisc = NewWorkBitmap(Work, true);
  Work.FaceDisc = NewWorkBitmap(Work, true);
  DrawDiscs(Work);
  DrawBevels(Work);
  ShadeFace(Work);
  DrawCaption(Work);
  ComposeImages(Work);
}

std::unique_ptr<TBitmap> THemisphereButton::NewWorkBitmap(const TWorkImages& Work, bool Filled) const {
  auto bitmap = std::make_unique<TBitmap>(Work.W, Work.H);
  if (Filled) {
    TCanvas& c = *bitmap->Canvas();
    FillWhite(c, Work.W, Work.H);
    BlackDiscTools(c);
  }
  return bitmap;
}

void THemisphereButton::DrawDiscs(TWorkImages& Work) {
  const int w = Work.W, h = Work.H;
  const int64_t bw = Work.BevelWidth;
  TCanvas& outer = *Work.OuterDisc->Canvas();
  if (FBevelOuter == hbNone && FBevelInner == hbNone)
    outer.Ellipse(0, 0, w, h);
  else
    outer.Ellipse(Clamp(bw), Clamp(bw), Clamp(w - bw), Clamp(h - bw));

  if (FBevelOuter == hbNone || FBevelInner == hbNone)
    Combine(*Work.FaceDisc, SRCCOPY, *Work.OuterDisc);
  else
    Work.FaceDisc->Canvas()->Ellipse(Clamp(2 * bw), Clamp(2 * bw), Clamp(w - 2 * bw), Clamp(h - 2 * bw));

  // The mask is the whole inscribed disc whatever the bevels.
  Work.Mask->SetSize(w, h);
  TCanvas& mask = *Work.Mask->Canvas();
  FillWhite(mask, w, h);
  BlackDiscTools(mask);
  mask.Ellipse(0, 0, w, h);
}

void THemisphereButton::DrawBevels(TWorkImages& Work) {
  Work.BevelCount = 0;
  const int w = Work.W, h = Work.H;
  const int bw = Work.BevelWidth;
  const auto ring = [&](int inset, bool raised) {
    auto bitmap = NewWorkBitmap(Work, false);
    DrawBevelRing(*bitmap->Canvas(), inset, inset, Clamp(int64_t(w) - inset), Clamp(int64_t(h) - inset), bw,
                  raised);
    return bitmap;
  };
  if (FBevelOuter == hbNone && FBevelInner == hbNone) return;

  // The outermost band carries the first ring, whether it stands for the outer
  // bevel or, alone, for the inner one; their centre lines differ for odd widths.
  if (FBevelOuter == hbNone) {
    Work.RingOuter = ring(hemi::Ceil(bw / 2.0), FBevelInner == hbRaised);
    Combine(*Work.RingOuter, SRCAND, *Work.OuterDisc);
    Work.BevelCount = 1;
    return;
  }
  Work.RingOuter = ring(hemi::Floor(bw / 2.0), FBevelOuter == hbRaised);
  Combine(*Work.RingOuter, SRCAND, *Work.OuterDisc);
  Work.BevelCount = 1;
  if (FBevelInner == hbNone) return;

  Work.RingInner = ring(hemi::Ceil(bw + bw / 2.0), FBevelInner == hbRaised);
  Combine(*Work.RingInner, SRCAND, *Work.FaceDisc);
  Combine(*Work.DiscInverse, NOTSRCCOPY, *Work.OuterDisc);
  Combine(*Work.RingInner, SRCAND, *Work.DiscInverse);
  Work.BevelCount = 2;
}

void THemisphereButton::DrawCaption(TWorkImages& Work) {
  if (FCaption.empty()) return;
  TCanvas& out = *Work.FaceOut->Canvas();
  TCanvas& in = *Work.FaceIn->Canvas();
  for (TCanvas* c : {&out, &in}) {
    c->Font()->Assign(Work.Font);
    c->Brush()->SetStyle(bsClear);
  }
  const int tw = out.TextWidth(FCaption);
  const int th = out.TextHeight(FCaption);
  const int x = hemi::Round((static_cast<double>(Work.W) - Work.CaptionInset - tw) / 2);
  const int y = hemi::Round((static_cast<double>(Work.H) - Work.CaptionInset - th) / 2);
  out.TextOut(x, y, FCaption);
  in.TextOut(x, y, FCaption);
  if (FFaceTransparent) {
    // The letters stay opaque while the face around them is see-through.
    TCanvas& mask = *Work.Mask->Canvas();
    mask.Font()->Assign(Work.Font);
    mask.Font()->SetColor(clBlack);
    mask.Brush()->SetStyle(bsClear);
    mask.SetTextMode(tmTwoValued);
    mask.TextOut(x, y, FCaption);
  }
}

void THemisphereButton::ComposeImages(TWorkImages& Work) {
  const int w = Work.W, h = Work.H;
  Combine(*Work.DiscInverse, NOTSRCCOPY, *Work.FaceDisc);
  if (Work.BevelCount > 0) {
    // Face, glyph and caption end at the face disc; without bevels the mask cuts them.
    Combine(*Work.FaceOut, SRCAND, *Work.DiscInverse);
    Combine(*Work.FaceIn, SRCAND, *Work.DiscInverse);
  }
  // Faces are black outside the face disc and the clipped rings black inside
  // theirs, so OR assembles them without overlap.
  for (auto [image, face] :
       {std::pair{Work.Out, Work.FaceOut.get()}, std::pair{Work.In, Work.FaceIn.get()}}) {
    image->SetSize(w, h);
    Combine(*image, SRCCOPY, *face);
    image->Canvas()->SetCopyMode(SRCPAINT);
  }
  for (TBitmap* ring : {Work.RingOuter.get(), Work.RingInner.get()}) {
    if (!ring) continue;
    Combine(*Work.Out, SRCPAINT, *ring);
    Combine(*Work.In, SRCPAINT, *ring);
  }
  if (FBorderStyle == bsSingle) {
    const int64_t e = int64_t(Work.BevelCount) * Work.BevelWidth;
    for (TBitmap* image : {Work.Out, Work.In}) {
      TCanvas& c = *image->Canvas();
      c.Pen()->SetColor(FBorderColor);
      c.Pen()->SetWidth(1);
      c.Brush()->SetStyle(bsClear);
      c.Ellipse(Clamp(e), Clamp(e), Clamp(image->Width() - e), Clamp(image->Height() - e));
    }
  }
}

// ---------------------------------------------------------------------------
// Bevel ring

void THemisphereButton::DrawBevelRing(TCanvas& Canvas, int X1, int Y1, int X2, int Y2, int RingWidth,
                                      bool Raised) {
  const double rx = (static_cast<double>(X2) - X1 - 1) / 2;
  const double ry = (static_cast<double>(Y2) - Y1 - 1) / 2;
  const double cx = X1 + rx, cy = Y1 + ry;
  const int64_t w = int64_t(hemi::Ceil(RingWidth / 2.0)) + 1;
  const double s = Raised ? 1.0 : -1.0;

  // Samples whose four placements all miss the canvas write nothing: skip them, so
  // a brush far wider than the bitmap costs no more than the bitmap.
  const TRect clip = Canvas.ClipRect();
  const int64_t aMin = FloorWide(std::min(clip.Left - 1 - cx, cx - clip.Right)) - 1;
  const int64_t aMax = FloorWide(std::max(clip.Right - 1 - cx, cx - clip.Left)) + 2;
  const int64_t bMin = FloorWide(std::min(cy - clip.Bottom + 1, clip.Top - cy)) - 1;
  const int64_t bMax = FloorWide(std::max(cy - clip.Top + 1, clip.Bottom - cy)) + 2;

  const auto put = [&](int x, int y, double nx, double ny, double nz) {
    Canvas.SetPixel(x, y, Grey(hemi::RingGrey(nx, ny, nz)));
  };
  // One brush sample at offset (a, b), a to the right and b upwards, in four mirrored places.
  const auto sample = [&](double a, double b) {
    double nx = 0, ny = 0, nz = 1, d = 1;
    if (a != 0 || b != 0) {
      const double r = std::sqrt(a * a + b * b);
      d = std::sqrt(r * r + a * a + b * b);
      nz = r / d;
    }
    const int right = hemi::Ceil(cx + a), left = hemi::Floor(cx - a);
    const int up = hemi::Ceil(cy - b), down = hemi::Floor(cy + b);
    if (a == 0 && b == 0) {
      put(right, up, nx, ny, nz);
      put(right, down, nx, ny, nz);
      put(left, down, nx, ny, nz);
      put(left, up, nx, ny, nz);
      return;
    }
    put(right, up, s * a / d, -s * b / d, nz);
    put(right, down, s * a / d, s * b / d, nz);
    put(left, down, -s * a / d, s * b / d, nz);
    put(left, up, -s * a / d, -s * b / d, nz);
  };
  const auto plot = [&](double x, double y) {
    const int64_t px = hemi::Round(x), py = hemi::Round(y);
    const int64_t jFrom = std::max(py - w, bMin), jTo = std::min(py + w, bMax);
    const int64_t iFrom = std::max(px - w, aMin), iTo = std::min(px + w, aMax);
    for (int64_t j = jFrom; j <= jTo; ++j)
      for (int64_t i = iFrom; i <= iTo; ++i) sample(static_cast<double>(i), static_cast<double>(j));
  };

  // The two-region midpoint ellipse walk over the first quadrant of the centre line.
  const double a2 = rx * rx, b2 = ry * ry;
  double x = 0, y = ry;
  double d1 = b2 - a2 * ry + a2 / 4;
  plot(x, y);
  while (b2 * (x + 1) < a2 * (y - 0.5)) {
    if (d1 < 0) {
      d1 = d1 + b2 * (2 * x + 3);
      x = x + 1;
    } else {
      d1 = d1 + b2 * (2 * x + 3) + a2 * (2 - 2 * y);
      x = x + 1;
      y = y - 1;
    }
    plot(x, y);
  }
  double d2 = b2 * ((x + 0.5) * (x + 0.5)) + a2 * ((y - 1) * (y - 1)) - a2 * b2;
  while (y > 0) {
    if (d2 < 0) {
      d2 = d2 + b2 * (2 * x + 2) + a2 * (3 - 2 * y);
      x = x + 1;
      y = y - 1;
    } else {
      d2 = d2 + a2 * (3 - 2 * y);
      y = y - 1;
    }
    plot(x, y);
  }
}

// ---------------------------------------------------------------------------
// Face

TColor THemisphereButton::ApplyLight(int R, int G, int B, double F) {
  return static_cast<TColor>(hemi::LightChannel(R, F) | hemi::LightChannel(G, F) << 8 |
                             hemi::LightChannel(B, F) << 16);
}

void THemisphereButton::ShadeFace(TWorkImages& Work) {
  const int w = Work.W, h = Work.H;
  TFaceShading face;
  face.FaceDisc = Work.FaceDisc->Canvas();
  face.FaceOut = Work.FaceOut->Canvas();
  face.FaceIn = Work.FaceIn->Canvas();
  face.Mask = Work.Mask->Canvas();
  face.Glyph = Work.Glyph->Canvas();
  face.GlyphWidth = Work.Glyph->Width();
  // The bottom-left pixel of the whole strip, whichever cell is shown.
  face.TransparentColor = face.Glyph->Pixels(0, Work.Glyph->Height() - 1);
  if (FGlyphValid) {
    face.CellH = Work.Glyph->Height();
    // No cell count (0) means the whole strip, like 1.
    if (FNumGlyphs == 1 || FNumGlyphs == 0) {
      face.CellW = Work.Glyph->Width();
      face.CellX = 0;
    } else {
      face.CellW = Work.GlyphCellWidth;
      face.CellX = int64_t(FGlyphIndex - 1) * face.CellW;
    }
  }
  face.Xc = w / 2.0;
  face.Yc = h / 2.0;
  const int64_t bevels = int64_t(Work.BevelWidth) * Work.BevelCount;
  const double dx = static_cast<double>(w - bevels), dy = static_cast<double>(h - bevels);
  const int64_t rows = FloorWide(dy / 2);
  if (rows < 0) return;

  for (int64_t j = 0; j <= rows; ++j) {
    const double v = static_cast<double>(j) / face.Yc;
    const int yT = hemi::Floor(face.Yc - static_cast<double>(j));
    const int yB = hemi::Ceil(static_cast<double>(j) + face.Yc);
    const int n = hemi::Ceil(std::sqrt(1 - v * v) * dx / 2);
    if (n <= 1) continue;
    for (int i = 0; i <= n; ++i) {
      const double u = i / face.Xc;
      const double z = 1 - std::sqrt(u * u + v * v);
      const int xL = hemi::Floor(face.Xc - i), xR = hemi::Ceil(i + face.Xc);
      ShadeFacePixel(face, xR, yT, u, -v, z);
      ShadeFacePixel(face, xR, yB, u, v, z);
      ShadeFacePixel(face, xL, yB, -u, v, z);
      ShadeFacePixel(face, xL, yT, -u, -v, z);
    }
  }
}

void THemisphereButton::ShadeFacePixel(const TFaceShading& Face, int X, int Y, double Nx, double Ny,
                                       double Nz) {
  bool glyph = false;
  int r = 0, g = 0, b = 0;
  if (FGlyphValid) {
    int64_t gx, gy;
    if (FGlyphMapped) {
      // Wrapped round the dome: column 0 on the left rim, the last on the right rim.
      constexpr long double kPi = 3.141592653589793238462643383279502884L;
      gx = FloorWide(std::atan2(static_cast<long double>(Nz), -static_cast<long double>(Nx)) *
                     (Face.CellW - 1) / kPi);
      gy = FloorWide(std::atan2(static_cast<long double>(Nz), -static_cast<long double>(Ny)) *
                     (Face.CellH - 1) / kPi);
    } else {
      // Laid flat, centred on the button, one glyph pixel per button pixel.
      gx = FloorWide(Face.CellW / 2.0 + X - Face.Xc);
      gy = FloorWide(Face.CellH / 2.0 + Y - Face.Yc);
    }
    const int64_t px = Face.CellX + gx;
    // A cell beyond the strip's end (GlyphIndex above the count) shows the face.
    if (gx >= 0 && gx < Face.CellW && gy >= 0 && gy < Face.CellH && px >= 0 && px < Face.GlyphWidth) {
      const TColor p = Face.Glyph->Pixels(static_cast<int>(px), static_cast<int>(gy));
      if (!(FGlyphTransparent && p == Face.TransparentColor)) {
        r = p & 0xFF;
        g = p >> 8 & 0xFF;
        b = p >> 16 & 0xFF;
        glyph = true;
      }
    }
  }
  if (!glyph) {
    if (FFaceTransparent) {
      // See-through face: punch it out of the mask and paint nothing.
      if (Face.FaceDisc->Pixels(X, Y) != clWhite) Face.Mask->SetPixel(X, Y, clWhite);
      return;
    }
    r = FFaceRed;
    g = FFaceGreen;
    b = FFaceBlue;
  }
  if (glyph ? FGlyphShaded : FFaceShaded) {
    const double f = ((-hemi::kLight * Nx) - hemi::kLight * Ny + hemi::kLight * Nz) * FAttenControl;
    Face.FaceOut->SetPixel(X, Y, ApplyLight(r, g, b, f));
    Face.FaceIn->SetPixel(X, Y, ApplyLight(r, g, b, -f));
  } else {
    const TColor c = static_cast<TColor>(r | g << 8 | b << 16);
    Face.FaceOut->SetPixel(X, Y, c);
    Face.FaceIn->SetPixel(X, Y, c);
  }
}
