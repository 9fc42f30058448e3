// The page's large pictures: a 100,000-stitch design (layers of fill rows, as digitisers make
// them) drawn at the zoom view's 2400 px, the saved picture's 1600 px and the
// largest 4096 px. The drawing, the PNG encoding and the whole `picture` command (file read,
// design built, drawn, encoded) are timed apart.
//
// Memory touched for the first time is dear on some machines (a 4096 px picture is 64 MiB),
// so each size's first command is timed once in fresh memory and printed before the repeated
// runs, which keep freed memory in the process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "backend/commands.h"
#include "bench_main.h"
#include "drawing/design.h"
#include "drawing/draw.h"
#include "kit/files.h"
#include "kit/jef.h"

namespace {

// Twelve colour layers over one 100 mm square, each a fill of 3 mm stitches in rows 0.4 mm
// apart, every other layer running back down: about 100,000 stitches as real fills lie.
std::vector<std::uint8_t> fill_layers_jef() {
  skein::test::JefStitches s;
  constexpr int kLayers = 12, kRows = 250, kPerRow = 33;
  std::vector<std::uint32_t> colors;
  for (int layer = 0; layer < kLayers; ++layer) {
    colors.push_back(static_cast<std::uint32_t>(1 + layer * 3));
    int up = layer % 2 == 0 ? 4 : -4;
    for (int row = 0; row < kRows; ++row) {
      int along = row % 2 == 0 ? 30 : -30;
      for (int i = 0; i < kPerRow; ++i)
        s.stitch(along, (i * 7 + row) % 3 - 1);
      s.stitch(0, up);
    }
    if (layer + 1 < kLayers) s.color_change();
  }
  s.end();
  return skein::test::jef_file(colors, s);
}

struct Fixture {
  skein::test::ScratchDir dir;
  std::shared_ptr<skein::Shared> shared = std::make_shared<skein::Shared>();
  skein::AppHandle app = skein::make_app_handle(shared);
  std::string path;
  skein::Design design;

  Fixture() {
    auto bytes = fill_layers_jef();
    path = dir.write("fill.jef", bytes).native();
    auto built = skein::build_design(bytes, "jef");
    if (!built) {
      std::fprintf(stderr, "the benchmark design doesn't build: %s\n",
                   skein::error_words(built.error().kind).c_str());
      std::exit(1);
    }
    design = std::move(built).value();
    shared->log = std::make_shared<skein::ActivityLog>();
    skein::Found record = skein::new_found(path, skein::FoundKind::Design, "jef", bytes.size(), 0);
    record.summary = skein::Summary{};
    shared->found = std::make_shared<const std::vector<skein::Found>>(1, record);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Draw(benchmark::State& state) {
  auto side = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    auto picture = skein::draw_design_picture(fixture().design, side);
    if (!picture) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(picture);
  }
  state.counters["stitches"] = static_cast<double>(fixture().design.stitches);
}

void BM_Encode(benchmark::State& state) {
  auto side = static_cast<std::uint32_t>(state.range(0));
  auto picture = skein::draw_design_picture(fixture().design, side);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = skein::encode_picture(*picture);
    if (!png) state.SkipWithError("no PNG");
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_PictureCommand(benchmark::State& state) {
  auto side = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    auto png = skein::picture(fixture().app, fixture().path, std::nullopt, side);
    if (!png) state.SkipWithError(png.error().c_str());
    benchmark::DoNotOptimize(png);
  }
}

BENCHMARK(BM_Draw)->Arg(1600)->Arg(2400)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Arg(1600)->Arg(2400)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureCommand)->Arg(1600)->Arg(2400)->Arg(4096)->Unit(benchmark::kMillisecond);

void first_passes() {
  std::printf("picture of a %llu-stitch design, first command in fresh memory:\n",
              static_cast<unsigned long long>(fixture().design.stitches));
  for (std::uint32_t side : {1600u, 2400u, 4096u}) {
    auto start = std::chrono::steady_clock::now();
    auto png = skein::picture(fixture().app, fixture().path, std::nullopt, side);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %4u px  %8.1f ms  %zu bytes\n", side, ms, png ? png->size() : 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return skein::bench::run_after_first_passes(argc, argv, first_passes);
}
