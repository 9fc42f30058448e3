// One loose file inspected as a scan worker does it, and the walk over a tree of places.
#include <benchmark/benchmark.h>

#include <string>

#include "kit/files.h"
#include "kit/jef.h"
#include "scan/inspect.h"
#include "scan/walk.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

// A fill as digitisers make it: rows of 3 mm stitches 0.4 mm apart, 60 stitches a row.
std::vector<std::uint8_t> fill_jef(std::size_t stitches) {
  test::JefStitches st;
  int dir = 30;
  for (std::size_t i = 0; i < stitches; ++i) {
    if (i % 60 == 59) {
      st.stitch(0, 4);
      dir = -dir;
    } else {
      st.stitch(dir, 0);
    }
  }
  return test::jef_file({1}, st.end());
}

void BM_InspectDesign(benchmark::State& state) {
  test::ScratchDir dir;
  fs::path file = dir.write("fill.jef", fill_jef(static_cast<std::size_t>(state.range(0))));
  ScanOptions options;
  options.thumbs = dir.path() / "thumbs";
  fs::create_directory(*options.thumbs);
  options.reuse = state.range(1) != 0;
  ActivityLog log;
  for (auto _ : state)
    benchmark::DoNotOptimize(inspect_file(file, options, log));
}
// Reuse off draws and writes the picture every time; reuse on reads, parses and finds it.
BENCHMARK(BM_InspectDesign)
    ->Args({5'000, 0})
    ->Args({50'000, 0})
    ->Args({50'000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_WalkPlaces(benchmark::State& state) {
  test::ScratchDir dir;
  // 50 folders of 40 files, half of them kept.
  for (int f = 0; f < 50; ++f)
    for (int i = 0; i < 40; ++i)
      dir.write(
          "place/f" + std::to_string(f) + "/n" + std::to_string(i) + (i % 2 ? ".pes" : ".txt"), {});
  const fs::path place = dir.path() / "place";
  for (auto _ : state) {
    ActivityLog log;
    benchmark::DoNotOptimize(walk_place(place, log));
  }
}
BENCHMARK(BM_WalkPlaces)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skein

BENCHMARK_MAIN();
