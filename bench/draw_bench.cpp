// draw_design with its PNG encoding on a generated 50,000-stitch design in 8 colours, the
// drawing and the encoding apart, cairo stroking the same polylines in the same style into the
// same picture, the encoder's settings compared on the same pictures, and a dense design whose
// 186,672 stitches all cross one 8 mm square beside a fill of as many stitches.
//
// A 2400 px picture is 23 MB, which the system hands over page by page at a cost that varies
// with the machine's load; freed memory stays with the process, so that ours and cairo's
// drawings are compared on the work alone.
#include <benchmark/benchmark.h>

#include "bench_main.h"
#include "codec/png.h"
#include "drawing/draw.h"
#include "kit/cairo_stroke.h"
#include "kit/design.h"

namespace {

using namespace skein;

const Design& sample_design() {
  static const Design d = test::fill_and_satin_design(50000, 8);
  return d;
}

void BM_DrawDesign(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  const Design& d = sample_design();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = draw_design(d, side);
    if (!png) state.SkipWithError("no picture");
    bytes = png ? png->size() : 0;
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.counters["stitches"] = static_cast<double>(d.stitches);
}
BENCHMARK(BM_DrawDesign)->Arg(256)->Arg(2400)->Unit(benchmark::kMillisecond);

void BM_DrawOnly(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    auto picture = draw_design_picture(sample_design(), side);
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_DrawOnly)->Arg(256)->Arg(2400)->Unit(benchmark::kMillisecond);

// What BM_DrawOnly is measured against: cairo's stroker making the same picture, as the
// comparison test draws it.
void BM_DrawCairo(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    auto picture = test::cairo_picture(sample_design(), side);
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_DrawCairo)->Arg(256)->Arg(2400)->Unit(benchmark::kMillisecond);

// One run that crosses itself at every stitch: a stroker whose time grows with the crossings
// takes minutes over it.
void BM_DrawDense(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  static const Design dense = test::crossing_design(186672);
  for (auto _ : state) {
    auto png = draw_design(dense, side);
    if (!png) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(png);
  }
  state.counters["stitches"] = static_cast<double>(dense.stitches);
}
BENCHMARK(BM_DrawDense)->Arg(256)->Arg(2400)->Unit(benchmark::kMillisecond);

// What BM_DrawDense is held to: a design of fill and satin with as many stitches.
void BM_DrawDenseFill(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  static const Design fill = test::fill_and_satin_design(186672, 8);
  for (auto _ : state) {
    auto png = draw_design(fill, side);
    if (!png) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(png);
  }
  state.counters["stitches"] = static_cast<double>(fill.stitches);
}
BENCHMARK(BM_DrawDenseFill)->Arg(256)->Arg(2400)->Unit(benchmark::kMillisecond);

// Args: side, zlib level, adaptive filters (0 or 1).
void BM_EncodePng(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  const RgbaPicture picture = *draw_design_picture(sample_design(), side);
  PngSettings settings;
  settings.zlib_level = static_cast<int>(state.range(1));
  settings.adaptive_filters = state.range(2) != 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = encode_png(picture.pixels, picture.width, picture.height,
                          PngPixels::Rgba8Premultiplied, settings);
    bytes = png ? png->size() : 0;
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePng)
    ->ArgsProduct({{256, 2400}, {1, 3, 6}, {0, 1}})
    ->ArgNames({"side", "level", "adaptive"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return skein::bench::run_after_first_passes(argc, argv, [] {});
}
