// The record-based readers on generated fill rows: U01 (3-byte records after a 256-byte
// header), TBF (header, needle order and threads first) and MAX (absolute 8-byte records).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "kit/record_files.h"
#include "machfile/dispatch.h"

namespace {

// Rows of 3 mm stitches, 0.4 mm apart, as a fill is stitched: (dx, dy) of each stitch.
template <class Emit>
void fill_rows(int stitches, Emit emit) {
  const int per_row = 40;
  for (int i = 0; i < stitches; ++i) {
    if (i % per_row == per_row - 1)
      emit(0, 4);
    else
      emit((i / per_row) % 2 == 0 ? 30 : -30, 0);
  }
}

std::vector<std::uint8_t> fill_u01(int stitches) {
  std::vector<std::uint8_t> records;
  fill_rows(stitches, [&](int dx, int dy) {
    // U01 stores y upwards; bit 0x20 flips x, bit 0x40 flips y.
    std::uint8_t control = (dx < 0 ? 0x20 : 0) | (dy > 0 ? 0x40 : 0);
    records.insert(records.end(), {control, static_cast<std::uint8_t>(std::abs(dy)),
                                   static_cast<std::uint8_t>(std::abs(dx))});
  });
  return skein::test::records_at(256, records);
}

std::vector<std::uint8_t> fill_tbf(int stitches) {
  skein::test::TbfFile file;
  file.needle_order = {1, 2};
  file.colors = {0x112233, 0x445566};
  file.record(0, 0, 0x81);
  fill_rows(stitches, [&](int dx, int dy) { file.stitch(dx, dy); });
  return file.build();
}

std::vector<std::uint8_t> fill_max(int stitches) {
  std::vector<std::pair<std::int32_t, std::int32_t>> points;
  std::int32_t x = 0, y = 0;
  fill_rows(stitches, [&](int dx, int dy) {
    x += dx;
    y += dy;
    points.emplace_back(x, y);
  });
  return skein::test::max_file(points);
}

void read_bench(benchmark::State& state, const std::vector<std::uint8_t>& file,
                std::string_view ext, int stitches) {
  for (auto _ : state) {
    auto p = skein::read_machine_file(file, ext);
    if (!p) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.counters["stitches/s"] = benchmark::Counter(static_cast<double>(stitches),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReadU01(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  read_bench(state, fill_u01(n), "u01", n);
}
void BM_ReadTbf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  read_bench(state, fill_tbf(n), "tbf", n);
}
void BM_ReadMax(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  read_bench(state, fill_max(n), "max", n);
}
BENCHMARK(BM_ReadU01)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTbf)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMax)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
