// build_design on a generated JEF of fill rows, and the worst case of trim insertion.
#include <benchmark/benchmark.h>

#include "drawing/design.h"
#include "kit/jef.h"
#include "pattern/pattern.h"

namespace {

using skein::test::JefStitches;

// Rows of 3 mm stitches, 0.4 mm apart, as a fill is stitched, in two colours.
std::vector<std::uint8_t> fill_jef(int stitches) {
  JefStitches s;
  int per_row = 40;
  for (int i = 0; i < stitches; ++i) {
    int along = (i / per_row) % 2 == 0 ? 30 : -30;
    if (i % per_row == per_row - 1)
      s.stitch(0, 4);
    else
      s.stitch(along, 0);
    if (i == stitches / 2) s.color_change();
  }
  return skein::test::jef_file({10, 3}, s);
}

void BM_BuildDesignJef(benchmark::State& state) {
  const int stitches = static_cast<int>(state.range(0));
  auto file = fill_jef(stitches);
  for (auto _ : state) {
    auto d = skein::build_design(file, "jef");
    if (!d) state.SkipWithError("not a design");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.counters["stitches/s"] = benchmark::Counter(static_cast<double>(stitches),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildDesignJef)->Arg(200000)->Unit(benchmark::kMillisecond);

// An 8 MiB JEF alternating a stitch with a +31 jump: every jump needs a trim in front of it.
void BM_TrimWorstCase(benchmark::State& state) {
  JefStitches s;
  while (s.bytes().size() < (8u << 20) - 200)
    s.stitch(1, 0).jump(31, 0);
  auto file = skein::test::jef_file({1}, s);
  for (auto _ : state) {
    auto d = skein::build_design(file, "jef");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_TrimWorstCase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
