// Writing and reading a design index of 50,000 generated records, beside simdjson's bare
// parse of the same text.
//
// Memory that a process touches for the first time can cost far more than the work itself on
// some machines (a sandbox here pays about 25 µs per page). The first pass of each operation
// is timed on its own, in fresh memory, and printed before the repeated runs, which keep freed
// memory in the process so that they measure the work.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_main.h"
#include "kit/files.h"
#include "kit/found_records.h"
#include "scan/activity.h"
#include "scan/index_file.h"

namespace {

constexpr std::size_t kRecords = 50'000;

const std::vector<skein::Found>& records() {
  static const std::vector<skein::Found> r = skein::test::generated_index(kRecords);
  return r;
}

const std::string& index_text() {
  static const std::string text = [] {
    std::size_t left_out = 0;
    return skein::index_json(records(), left_out);
  }();
  return text;
}

const simdjson::padded_string& padded_text() {
  static const simdjson::padded_string json(index_text());
  return json;
}

// Removed with everything in it when the process ends.
const std::filesystem::path& scratch() {
  static const skein::test::ScratchDir dir;
  return dir.path();
}

void set_counters(benchmark::State& state) {
  state.counters["file_MB"] = static_cast<double>(index_text().size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * index_text().size()));
}

void save(const std::filesystem::path& file) {
  skein::ActivityLog log;
  if (!skein::save_json(file, std::span(records()), log)) std::abort();
  if (skein::activity_size(log) != 0) std::fprintf(stderr, "the save logged a failure\n");
}

bool bare_parse(simdjson::dom::parser& parser) {
  simdjson::dom::element doc;
  return !parser.parse(padded_text()).get(doc);
}

void BM_SerialiseIndex(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t left_out = 0;
    std::string text = skein::index_json(records(), left_out);
    benchmark::DoNotOptimize(text);
  }
  set_counters(state);
}
BENCHMARK(BM_SerialiseIndex)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1)->MinTime(1);

// What the end of a scan pays: serialising, writing a temporary file, flushing it to the disk
// and renaming it over the old index.
void BM_SaveIndex(benchmark::State& state) {
  for (auto _ : state)
    save(scratch() / "index.json");
  set_counters(state);
}
BENCHMARK(BM_SaveIndex)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1)->MinTime(1);

// The records are freed outside the timing: start-up keeps them, and the bare parse below
// frees nothing either.
void BM_ReadIndex(benchmark::State& state) {
  for (auto _ : state) {
    auto read = skein::read_index(index_text());
    if (!read || read->size() != kRecords) state.SkipWithError("the index did not read back");
    state.PauseTiming();
    read = std::vector<skein::Found>{};
    state.ResumeTiming();
  }
  set_counters(state);
}
BENCHMARK(BM_ReadIndex)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1)->MinTime(1);

// What start-up pays: the file read from the disk cache and turned into records.
void BM_LoadIndex(benchmark::State& state) {
  save(scratch() / "load.json");
  for (auto _ : state) {
    auto read = skein::load_index(scratch() / "load.json");
    if (read.size() != kRecords) state.SkipWithError("the index did not load");
    state.PauseTiming();
    read = {};
    state.ResumeTiming();
  }
  set_counters(state);
}
BENCHMARK(BM_LoadIndex)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1)->MinTime(1);

// simdjson's own parse of the same text (already padded) into its document, building no
// records, with one parser kept across runs.
void BM_SimdjsonBareParse(benchmark::State& state) {
  simdjson::dom::parser parser;
  for (auto _ : state)
    if (!bare_parse(parser)) state.SkipWithError("simdjson refused the index");
  state.SetLabel(simdjson::get_active_implementation()->name());
  set_counters(state);
}
BENCHMARK(BM_SimdjsonBareParse)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1)->MinTime(1);

// The same with a new parser each time, as a one-off read at start-up has.
void BM_SimdjsonBareParseFreshParser(benchmark::State& state) {
  for (auto _ : state) {
    simdjson::dom::parser parser;
    if (!bare_parse(parser)) state.SkipWithError("simdjson refused the index");
  }
  set_counters(state);
}
BENCHMARK(BM_SimdjsonBareParseFreshParser)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(1)
    ->MinTime(1);

template <class F>
double time_ms(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void first_passes() {
  index_text();
  padded_text();
  std::printf("index of %zu records: %zu bytes\n", kRecords, index_text().size());
  std::printf("first passes in fresh memory:\n");
  std::printf("  save_json        %8.1f ms\n", time_ms([] { save(scratch() / "first.json"); }));
  std::printf("  read_index       %8.1f ms\n", time_ms([] {
                auto read = skein::read_index(index_text());
                benchmark::DoNotOptimize(read);
              }));
  std::printf("  simdjson parse   %8.1f ms\n", time_ms([] {
                simdjson::dom::parser parser;
                bare_parse(parser);
              }));
}

}  // namespace

int main(int argc, char** argv) {
  return skein::bench::run_after_first_passes(argc, argv, first_passes);
}
