// The canvas operations the buttons repaint with: CopyRect per copy mode and
// Ellipse, at button size (17 x 17) and at a large size (256 x 256).
#include <benchmark/benchmark.h>

#include "ui/Graphics.h"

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
