// The button's two costs: synthesising its images (once per change of a setting,
// expected linear in the pixel count) and painting them (on every exposure and
// every press, expected a few raster passes).
#include <benchmark/benchmark.h>

#include <memory>

#include "hemisphere/Hemibtn.h"
#include "os/headless/Headless.h"
#include "tests/hemisphere/MainFormButton.h"
#include "ui/Forms.h"

namespace {

void BM_RebuildImages(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  THemisphereButton b(nullptr);
  MainFormSettings(b);
  b.SetBounds(0, 0, size, size);
  for (auto _ : state) {
    b.RebuildImages();
    benchmark::DoNotOptimize(b.ImageOut().View().Pixels);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(size) * size);
  state.SetLabel("items = pixels");
}
BENCHMARK(BM_RebuildImages)->Arg(17)->Arg(64)->Arg(256);

void BM_Paint(benchmark::State& state) {
  os::headless::Headless().Reset();
  TForm form(nullptr);
  form.SetBounds(0, 0, 64, 64);
  form.Show();
  form.PaintDirty();
  auto* b = new THemisphereButton(&form);
  b->SetParent(&form);
  MainFormSettings(*b);
  b->SetBounds(20, 20, 17, 17);
  TBitmap band(17, 17);
  for (auto _ : state) {
    form.PaintArea(band, b->BoundsRect());
    benchmark::DoNotOptimize(band.View().Pixels);
  }
}
BENCHMARK(BM_Paint);

}  // namespace
