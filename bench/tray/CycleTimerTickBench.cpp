// The animation's cost per frame, and the readers of its data.
#include <benchmark/benchmark.h>

#include "os/headless/Headless.h"
#include "tray/CoolTrayIcon.h"

namespace {

// Appends n 16 x 16 frames whose colour grows with the frame index, so each frame differs: frame 0
// at x = 3 is 0x203040 + 3 = 0x203043. The mask is white where x + y is a multiple of 7 and black
// elsewhere.
void AddFrames(TImageList& list, int n) {
  for (int i = 0; i < n; ++i) {
    TBitmap image(16, 16), mask(16, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        image.ScanLine(y)[x] = 0x203040u * uint32_t(i + 1) + uint32_t(x);
        mask.ScanLine(y)[x] = (x + y) % 7 == 0 ? 0xFFFFFF : 0;
      }
    list.Add(&image, &mask);
  }
}

// One frame of the animation: the image into the icon, the event, the shell update.
void BM_CycleTimerTick(benchmark::State& state) {
  os::headless::Headless().Reset();
  TImageList list(nullptr);
  AddFrames(list, 5);
  TCoolTrayIcon tray(nullptr);
  tray.SetIconList(&list);
  tray.SetHint("Project1");
  tray.SetShowHint(true);
  tray.Loaded();
  int frames = 0;
  // Counts the OnCycle events, and DoNotOptimize keeps the count after the loop so the handler's
  // work stays in.
  tray.SetOnCycle(TCycleEvent{[&frames](TObject*, int) { ++frames; }, {}});
  for (auto _ : state) {
    tray.CycleTimerTick(nullptr);
    os::headless::Headless().ClearLog();  // the log would grow without bound
  }
  benchmark::DoNotOptimize(frames);
  // One item per tick, which is one animation frame.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CycleTimerTick);

void BM_ImageListRead(benchmark::State& state) {
  TImageList list(nullptr);
  AddFrames(list, 5);
  // Saved once, outside the timed loop, so each iteration measures only a fresh list loading these
  // bytes.
  const std::vector<uint8_t> bytes = list.SaveToBytes();
  for (auto _ : state) {
    TImageList read(nullptr);
    read.LoadFromBytes(bytes);
    benchmark::DoNotOptimize(read.Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ImageListRead);

void BM_IconRead(benchmark::State& state) {
  TImageList list(nullptr);
  AddFrames(list, 1);
  TIcon icon;
  // The icon is made from frame 0 and saved before timing, so the loop times only reading it back.
  list.GetIcon(0, icon);
  const std::vector<uint8_t> bytes = icon.SaveToBytes();
  for (auto _ : state) {
    TIcon read;
    read.LoadFromBytes(bytes);
    benchmark::DoNotOptimize(read.Pixels().data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_IconRead);

}  // namespace
