// build_design on generated DST and PES files of fill rows: 3 mm stitches in rows 0.4 mm
// apart, with a colour change half way.
#include <benchmark/benchmark.h>

#include "drawing/design.h"
#include "kit/brother.h"
#include "kit/tajima.h"

namespace {

// Calls step(dx, dy, change_before) for every stitch of a fill of `stitches` stitches.
template <class Step>
void fill_rows(int stitches, Step step) {
  // Each row is 39 stitches along and then one across that starts the next row. Odd rows run
  // backwards, so x returns to 0 after every second row. At 200,000 stitches this makes 5,000
  // rows.
  const int per_row = 40;
  for (int i = 0; i < stitches; ++i) {
    int along = (i / per_row) % 2 == 0 ? 30 : -30;
    bool row_end = i % per_row == per_row - 1;
    // The flag comes with the stitch that follows the change, so callers must record the change
    // before that stitch. For 200,000 stitches it is true once, at i = 100,000, the first stitch
    // of row 2,500.
    step(row_end ? 0 : along, row_end ? 4 : 0, i == stitches / 2);
  }
}

std::vector<std::uint8_t> fill_dst(int stitches) {
  skein::test::DstRecords r;
  fill_rows(stitches, [&](int dx, int dy, bool change) {
    if (change) r.color_change();
    r.stitch(dx, dy);
  });
  r.end();
  // Two TC entries, for the stitches before and after the single change.
  return skein::test::dst_file("LA:fill\rTC:#FF0000,Red,1\rTC:#FFFF00,Yellow,2\r", r);
}

std::vector<std::uint8_t> fill_pes(int stitches) {
  skein::test::PecStitches s;
  fill_rows(stitches, [&](int dx, int dy, bool change) {
    if (change) s.color_change();
    s.stitch(dx, dy);
  });
  s.end();
  return skein::test::pes_file({.threads = {{"1", 0xFF0000, "Red", "Maker", "Chart"},
                                            {"2", 0xFFFF00, "Yellow", "Maker", "Chart"}}},
                               skein::test::pec_block({5, 13}, s));
}

void run(benchmark::State& state, const std::vector<std::uint8_t>& file, std::string_view ext) {
  const double stitches = static_cast<double>(state.range(0));
  for (auto _ : state) {
    auto d = skein::build_design(file, ext);
    // A failed read stops at the first test, so d is read only when it holds a design. The count
    // must equal the benchmark's argument, which also sized the file, so colour changes and the
    // end record must not count as stitches.
    if (!d || d->stitches != static_cast<std::uint64_t>(state.range(0)))
      state.SkipWithError("not the generated design");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  // This kind of counter is multiplied by the iterations and divided by the time, so it takes the
  // stitches of one iteration.
  state.counters["stitches/s"] =
      benchmark::Counter(stitches, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BuildDesignDst(benchmark::State& state) {
  run(state, fill_dst(static_cast<int>(state.range(0))), "dst");
}
BENCHMARK(BM_BuildDesignDst)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_BuildDesignPes(benchmark::State& state) {
  run(state, fill_pes(static_cast<int>(state.range(0))), "pes");
}
BENCHMARK(BM_BuildDesignPes)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
