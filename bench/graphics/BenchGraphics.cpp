// The canvas operations the buttons repaint with: CopyRect per copy mode and
// Ellipse, at button size (17 x 17) and at a large size (256 x 256); and the
// enlargements for screens of more device pixels per unit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/Graphics.h"
#include "ui/Resample.h"

namespace {

void Fill(TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.ScanLine(y)[x] = uint32_t(x * 2654435761u ^ y * 40503u) & 0xFFFFFF;
}

void CopyRect(benchmark::State& state) {
  const int size = int(state.range(0));
  const int rop = int(state.range(1));
  TBitmap src(size, size), dst(size, size);
  Fill(src);
  Fill(dst);
  TCanvas* c = dst.Canvas();
  c->SetCopyMode(rop);
  const TRect r{0, 0, size, size};
  for (auto _ : state) {
    c->CopyRect(r, *src.Canvas(), r);
    benchmark::DoNotOptimize(dst.ScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(CopyRect)->ArgsProduct({{17, 256}, {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT, 0x00B8074A}});

void Ellipse(benchmark::State& state) {
  const int size = int(state.range(0));
  const bool outlineOnly = state.range(1) != 0;
  TBitmap b(size, size);
  TCanvas* c = b.Canvas();
  c->Pen()->SetColor(clRed);
  c->Brush()->SetColor(clBlue);
  if (outlineOnly) c->Brush()->SetStyle(bsClear);
  for (auto _ : state) {
    c->Ellipse(0, 0, size, size);
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(Ellipse)->ArgsProduct({{17, 256}, {0, 1}});

void EllipseRowsOnly(benchmark::State& state) {
  const int size = int(state.range(0));
  TEllipseShape shape;
  for (auto _ : state) {
    shape.Compute(size, size);
    benchmark::DoNotOptimize(shape.Rows().data());
  }
}
BENCHMARK(EllipseRowsOnly)->Arg(17)->Arg(256);

void PixelsRoundTrip(benchmark::State& state) {
  TBitmap b(17, 17);
  TCanvas* c = b.Canvas();
  for (auto _ : state)
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 17; ++x) c->SetPixel(x, y, c->Pixels(x, y) ^ 0x010101);
  state.SetItemsProcessed(state.iterations() * 17 * 17);
}
BENCHMARK(PixelsRoundTrip);

}  // namespace

// ---------------------------------------------------------------------------
// Enlarging for screens of more device pixels per unit (ui/Resample.h).

namespace {

// A drawing-like picture: flat areas with hard and soft edges.
std::vector<uint32_t> Drawing(int w, int h) {
  std::vector<uint32_t> p(size_t(w) * size_t(h), 0xFFFFFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = (x - w / 2.0) / (w / 2.5), dy = (y - h / 2.0) / (h / 2.5), r = dx * dx + dy * dy;
      if (r < 1) p[size_t(y) * size_t(w) + size_t(x)] = r < 0.5 ? 0xC8553D : uint32_t(0x5B3315 + (x & 7));
    }
  return p;
}

// One band of the form's width, as the skin paints it per band: the rows it reads,
// then the enlargement. Items: device pixels.
void EnlargeBand(benchmark::State& state) {
  const double scale = double(state.range(0)) / 100;
  const std::vector<uint32_t> picture = Drawing(400, 300);
  const TResampleAxis x{scale, 0, 400}, y{scale, 0, 300};
  const os::Rect band{0, 96, os::ToDevice(400, scale), 96 + 32};
  std::vector<uint32_t> out(size_t(band.Width()) * 32);
  for (auto _ : state) {
    const auto [top, bottom] = y.Sources(band.Top, band.Bottom);
    EnlargePixels(os::PixelView{picture.data() + size_t(top) * 400, 400, bottom - top, 400},
                  os::Point{0, top}, x, y, band, out.data(), band.Width());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * band.Width() * band.Height());
  state.SetLabel("400-wide picture, 32 device rows; items = device pixels");
}
BENCHMARK(EnlargeBand)->Arg(125)->Arg(150)->Arg(200)->Unit(benchmark::kMicrosecond);

// The region of a 400 x 300 disc with a hole (what a skin's outline is like).
void EnlargeRegionOfADisc(benchmark::State& state) {
  const double scale = double(state.range(0)) / 100;
  std::vector<os::Rect> rects;
  for (int y = 0; y < 300; ++y) {
    const double dy = (y + 0.5 - 150) / 150;
    const int half = int(200 * std::sqrt(std::max(0.0, 1 - dy * dy)));
    const int hole = std::abs(y - 150) < 40 ? 60 : 0;
    if (hole) {
      rects.push_back({200 - half, y, 200 - hole, y + 1});
      rects.push_back({200 + hole, y, 200 + half, y + 1});
    } else if (half > 0) {
      rects.push_back({200 - half, y, 200 + half, y + 1});
    }
  }
  size_t n = 0;
  for (auto _ : state) n = EnlargeRegion(rects, scale).size();
  state.SetLabel(std::to_string(rects.size()) + " rects in, " + std::to_string(n) + " out");
}
BENCHMARK(EnlargeRegionOfADisc)->Arg(125)->Arg(150)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
