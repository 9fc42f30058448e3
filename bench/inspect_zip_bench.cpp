// inspect_zip on a zip of 2,000 members in 500 designs (each in four format folders), with
// pictures drawn and without, and the bytes it reads from the file per call.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kit/files.h"
#include "kit/jef.h"
#include "kit/zip.h"
#include "scan/activity.h"
#include "scan/inspect_zip.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  skein::test::ScratchDir dir;
  fs::path zip;
  std::vector<std::string> preferred;  // the member each design is pictured from

  Fixture() {
    std::vector<skein::test::ZipMember> members;
    for (int i = 0; i < 500; ++i) {
      auto design = skein::test::jef_fill_design(1000 + (i * 37) % 4000, static_cast<unsigned>(i));
      std::string stem = "Design " + std::to_string(i);
      std::string folder = "Collection " + std::to_string(i / 50) + "/";
      // The other formats are never read while the preferred one reads.
      for (const char* f : {"DST", "PES", "EXP"}) {
        std::string ext(f);
        for (char& c : ext)
          c = static_cast<char>(c - 'A' + 'a');
        members.push_back(skein::test::deflated_member(folder + f + "/" + stem + "." + ext,
                                                       std::span(design).first(design.size() / 2)));
      }
      preferred.push_back(folder + "JEF/" + stem + ".jef");
      members.push_back(skein::test::deflated_member(preferred.back(), design));
    }
    zip = dir.write("Collection.zip", skein::test::zip_file(members));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Bytes this process has read through read calls so far.
std::uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

void run(benchmark::State& state, std::uint32_t side) {
  auto& f = fixture();
  skein::ScanOptions options;
  options.thumbs = f.dir.path() / "thumbs";
  fs::create_directories(*options.thumbs);
  options.side = side;
  options.reuse = false;
  std::uint64_t read = 0;
  std::size_t records = 0;
  for (auto _ : state) {
    skein::ActivityLog log;
    std::uint64_t before = bytes_read_so_far();
    auto found = skein::inspect_zip(f.zip, options, log);
    read += bytes_read_so_far() - before;
    records = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["records"] = static_cast<double>(records);
  state.counters["MiB_read/call"] =
      static_cast<double>(read) / static_cast<double>(state.iterations()) / (1 << 20);
  state.counters["zip_MiB"] = static_cast<double>(fs::file_size(f.zip)) / (1 << 20);
}

void BM_InspectZip2000Members500Designs(benchmark::State& state) {
  run(state, 256);
}
BENCHMARK(BM_InspectZip2000Members500Designs)->Unit(benchmark::kMillisecond);

void BM_InspectZip2000Members500DesignsNoPictures(benchmark::State& state) {
  run(state, 0);
}
BENCHMARK(BM_InspectZip2000Members500DesignsNoPictures)->Unit(benchmark::kMillisecond);

// The members inspect_zip reads, each by read_zip_entry, which opens the zip and reads its
// directory every time: what reading through the one open archive saves.
void BM_PreferredMembersOpeningEachTime(benchmark::State& state) {
  auto& f = fixture();
  std::uint64_t read = 0;
  for (auto _ : state) {
    std::uint64_t before = bytes_read_so_far();
    for (const auto& name : f.preferred)
      benchmark::DoNotOptimize(skein::read_zip_entry(f.zip, name));
    read += bytes_read_so_far() - before;
  }
  state.counters["MiB_read/call"] =
      static_cast<double>(read) / static_cast<double>(state.iterations()) / (1 << 20);
}
BENCHMARK(BM_PreferredMembersOpeningEachTime)->Unit(benchmark::kMillisecond);

void BM_PreferredMembersOneOpen(benchmark::State& state) {
  auto& f = fixture();
  std::uint64_t read = 0;
  for (auto _ : state) {
    std::uint64_t before = bytes_read_so_far();
    auto zip = skein::open_zip(f.zip);
    for (const auto& name : f.preferred)
      benchmark::DoNotOptimize(skein::read_zip_member(*zip, name));
    read += bytes_read_so_far() - before;
  }
  state.counters["MiB_read/call"] =
      static_cast<double>(read) / static_cast<double>(state.iterations()) / (1 << 20);
}
BENCHMARK(BM_PreferredMembersOneOpen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
