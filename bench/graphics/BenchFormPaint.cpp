// The program's form painted whole at 1x and at the scales of high-resolution
// screens: a repaint (the skin read and enlarged band by band, the buttons
// composited), and the start from reading the form to its first paint (which at a
// scale makes the buttons' images for it too).
#include <benchmark/benchmark.h>

#include "app/Unit1.h"
#include "os/headless/Headless.h"

namespace {

double ScaleOf(const benchmark::State& state) {
  return double(state.range(0)) / 100;
}

void FormRepaint(benchmark::State& state) {
  os::headless::Headless().Reset();
  os::headless::Headless().SetWindowScale(ScaleOf(state));
  RegisterForm1Classes();
  TForm1 form(nullptr);
  form.Show();
  form.PaintDirty();
  for (auto _ : state) {
    form.InvalidateRect(form.ClientRect());
    form.PaintDirty();
    os::headless::Headless().ClearLog();
  }
  const int w = os::ToDevice(402, ScaleOf(state)), h = os::ToDevice(304, ScaleOf(state));
  state.SetItemsProcessed(state.iterations() * w * h);
  state.SetLabel("402 x 304 units; items = device pixels");
}
BENCHMARK(FormRepaint)->Arg(100)->Arg(125)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

void FormFirstPaint(benchmark::State& state) {
  RegisterForm1Classes();
  for (auto _ : state) {
    os::headless::Headless().Reset();
    os::headless::Headless().SetWindowScale(ScaleOf(state));
    TForm1 form(nullptr);
    form.Show();
    form.PaintDirty();
  }
  state.SetLabel("read, show, first paint");
}
BENCHMARK(FormFirstPaint)->Arg(100)->Arg(125)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
