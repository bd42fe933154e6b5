// Throughput of the form stream: reading the program's own form (every component
// created, every property applied, the pictures decoded) and writing it back.
#include <benchmark/benchmark.h>

#include "app/Unit1.h"
#include "os/headless/Headless.h"

namespace {

void BM_ReadForm1(benchmark::State& state) {
  RegisterForm1Classes();
  const size_t bytes = FindResourceData("TFORM1").size();
  for (auto _ : state) {
    TForm1 form(nullptr);
    benchmark::DoNotOptimize(form.CoolForm1);
    os::headless::Headless().Reset();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadForm1)->Unit(benchmark::kMillisecond);

void BM_WriteForm1(benchmark::State& state) {
  RegisterForm1Classes();
  TForm1 form(nullptr);
  size_t bytes = 0;
  for (auto _ : state) {
    TMemoryStream s;
    TWriter w(s);
    w.WriteRootComponent(&form);
    bytes = s.Size();
    benchmark::DoNotOptimize(s.Bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteForm1)->Unit(benchmark::kMillisecond);

}  // namespace
