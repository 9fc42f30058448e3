// Fitting a large preview into a cached picture: a 4000 × 4000 RGBA picture inside a Pulse
// working file, decoded, resized to 256 px with Lanczos3 and encoded. Reports the peak
// resident memory of the process beside the time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <vector>

#include "codec/png.h"
#include "images/image.h"
#include "images/resize.h"
#include "listed/workfile_picture.h"

namespace {

constexpr std::uint32_t kSide = 4000;

// A preview as a working file draws it: a light ground with rows of coloured stitches.
std::vector<std::uint8_t> preview_pixels() {
  std::vector<std::uint8_t> px(std::size_t{kSide} * kSide * 4);
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      std::uint8_t* p = px.data() + (std::size_t{y} * kSide + x) * 4;
      const bool thread = (y / 6) % 3 != 0 && x > 400 && x < 3600 && y > 400 && y < 3600;
      p[0] = thread ? static_cast<std::uint8_t>(40 + (y / 200) * 9) : 250;
      p[1] = thread ? static_cast<std::uint8_t>(90 + (x / 300) * 7) : 248;
      p[2] = thread ? 160 : 244;
      p[3] = thread || (x + y) % 97 ? 255 : 0;
    }
  return px;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_FitPreviewTo256(benchmark::State& state) {
  const auto pixels = preview_pixels();
  auto png = skein::encode_png(pixels, kSide, kSide, skein::PixelLayout::Rgba8);
  std::vector<std::uint8_t> file = {'P', 'U', 'L', 'S'};
  file.insert(file.end(), png->begin(), png->end());
  const long before = peak_rss_kib();
  for (auto _ : state) {
    auto out = skein::workfile_picture_png_in_process(file, "jdx", 256, std::nullopt);
    if (!out) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(out);
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
  state.counters["rss_before_MiB"] = static_cast<double>(before) / 1024.0;
  state.counters["file_MiB"] = static_cast<double>(file.size()) / (1 << 20);
}
BENCHMARK(BM_FitPreviewTo256)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DecodeOnly(benchmark::State& state) {
  const auto pixels = preview_pixels();
  auto png = skein::encode_png(pixels, kSide, kSide, skein::PixelLayout::Rgba8);
  for (auto _ : state) {
    auto out = skein::decode_png(*png);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ResizeOnly(benchmark::State& state) {
  skein::DecodedImage image{kSide, kSide, skein::PixelLayout::Rgba8, preview_pixels()};
  for (auto _ : state) {
    auto out = skein::resize_lanczos3(image, 256, 256);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ResizeOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
