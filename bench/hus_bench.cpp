// HUS decompression on a generated design of fill rows and satin columns, and the worst case of
// blocks that rebuild all three full-width tables for a single symbol each.
#include <benchmark/benchmark.h>

#include "drawing/design.h"
#include "kit/hus.h"
#include "readers/hus_decompress.h"

namespace {

using skein::test::HusCode;
using skein::test::HusStitch;
using skein::test::HusStream;

// Rows of 3 mm stitches 0.4 mm apart, a colour change, then satin columns 25 cm long (5 mm
// zigzags 0.4 mm apart), side by side, stitched up and down in turn.
std::vector<HusStitch> fill_and_satin(int stitches) {
  std::vector<HusStitch> out;
  const int per_row = 100;
  for (int i = 0; i < stitches / 2; ++i) {
    const bool forward = (i / per_row) % 2 == 0;
    // A row is 99 stitches along and one step of 4 up, in tenths of a millimetre. The next row
    // runs back the other way, so the fill stays within one width.
    if (i % per_row == per_row - 1)
      out.push_back({0x80, 0, 4});
    else
      out.push_back({0x80, static_cast<std::int8_t>(forward ? 30 : -30), 0});
  }
  // This one record comes on top of the two halves, so an even count gives stitches + 1 records:
  // 200,000 gives 200,001. The callers state that total to the decoder, so the count passed in
  // must be even.
  out.push_back({0x84, 0, 0});
  // 625 steps of 0.4 mm make the 25 cm of a column.
  const int per_column = 625;
  for (int i = 0; i < stitches / 2; ++i) {
    const int column = i / per_column;
    // The sideways move to a new column takes the place of one of its 625 records, so the total
    // does not change with the number of columns.
    if (i % per_column == 0) {
      out.push_back({0x81, 60, 0});
      continue;
    }
    // Odd columns run back down, which keeps the design 25 cm high however many columns it has.
    const auto dy = static_cast<std::int8_t>(column % 2 == 0 ? 4 : -4);
    out.push_back({0x80, static_cast<std::int8_t>(i % 2 == 0 ? 50 : -50), dy});
  }
  return out;
}

// Commands, x and y moves are compressed apart, and the same position in each belongs to the same
// stitch. The size is that of the compressed data, which the throughput figures are based on.
struct Streams {
  std::vector<std::uint8_t> commands, xs, ys;
  std::size_t bytes() const { return commands.size() + xs.size() + ys.size(); }
};

Streams compress(const std::vector<HusStitch>& stitches) {
  std::vector<std::uint8_t> c, x, y;
  for (const HusStitch& s : stitches) {
    c.push_back(s.command);
    // The signed move keeps its bit pattern as a byte: -30 becomes 226.
    x.push_back(static_cast<std::uint8_t>(s.x));
    y.push_back(static_cast<std::uint8_t>(s.y));
  }
  // The order here must follow the order of the members, since they are filled by position.
  return {skein::test::hus_compress(c), skein::test::hus_compress(x), skein::test::hus_compress(y)};
}

void BM_HusDecompressDesign(benchmark::State& state) {
  const int stitches = static_cast<int>(state.range(0));
  const Streams streams = compress(fill_and_satin(stitches));
  const auto expected = static_cast<std::uint32_t>(stitches + 1);
  std::size_t values = 0;
  for (auto _ : state) {
    // Reset on each pass so that the count is that of a single pass; the rate counter multiplies
    // it by the number of iterations itself.
    values = 0;
    for (const auto* stream : {&streams.commands, &streams.xs, &streams.ys}) {
      auto out = skein::hus_decompress(*stream, expected);
      if (!out) state.SkipWithError("decompression failed");
      values += out->size();
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * streams.bytes()));
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(values),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["compressed_bytes"] = static_cast<double>(streams.bytes());
}
// 200,000 stitches make 1,000 fill rows and 160 satin columns.
BENCHMARK(BM_HusDecompressDesign)->Arg(200000)->Unit(benchmark::kMillisecond);

// Literal-only streams: every value costs one 9-bit code, the slowest ordinary input.
void BM_HusDecompressLiterals(benchmark::State& state) {
  std::vector<std::uint8_t> values(1 << 20);
  // Multiplying and shifting scatters the bytes without a random source, so the input is the same
  // on every run.
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  const auto stream = skein::test::hus_compress(values, 4096, 0);
  for (auto _ : state) {
    auto out = skein::hus_decompress(stream, skein::kMaxHusStitches);
    if (!out) state.SkipWithError("decompression failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(values.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HusDecompressLiterals)->Unit(benchmark::kMillisecond);

// A complete code whose longest length is 16: every block fills 2^16 lookup entries.
HusCode widest(std::size_t count) {
  HusCode c;
  c.lengths.assign(count, 0);
  // Lengths 1 to 16 leave exactly one 16-bit code free, and symbol 16 takes it: 1/2 + 1/4 + ... +
  // 1/65536 + 1/65536 = 1. The remaining symbols keep length 0, and count must be at least 17.
  for (unsigned s = 0; s < 16; ++s)
    c.lengths[s] = static_cast<std::uint8_t>(s + 1);
  c.lengths[16] = 16;
  return c;
}

void BM_HusOneSymbolBlocks(benchmark::State& state) {
  HusStream s;
  const HusCode symbols = widest(511), distances = widest(31);
  // Blocks are added until the stream reaches 2^23 bits, or 1 MiB. The size is checked before each
  // block, so the last one may run past it.
  while (s.bits().bit_count() < (std::size_t{1} << 23))
    s.block(1, symbols, distances).literal(0);
  const auto stream = s.bytes();
  std::size_t blocks = 0;
  for (auto _ : state) {
    auto out = skein::hus_decompress(stream, skein::kMaxHusStitches);
    if (!out) state.SkipWithError("decompression failed");
    // Each block carries a single literal, so the number of values that come out serves as the
    // number of blocks.
    blocks = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(blocks),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HusOneSymbolBlocks)->Unit(benchmark::kMillisecond);

void BM_BuildDesignHus(benchmark::State& state) {
  const int stitches = static_cast<int>(state.range(0));
  const Streams streams = compress(fill_and_satin(stitches));
  // The two colours match the fill and the satin on either side of the colour change. The file is
  // built before the loop, so only build_design is timed, on the same streams that
  // BM_HusDecompressDesign decodes alone.
  const auto file = skein::test::hus_file(static_cast<std::uint32_t>(stitches + 1), {1, 3},
                                          streams.commands, streams.xs, streams.ys);
  for (auto _ : state) {
    auto d = skein::build_design(file, "hus");
    if (!d) state.SkipWithError("not a design");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.counters["stitches/s"] = benchmark::Counter(static_cast<double>(stitches),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildDesignHus)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
