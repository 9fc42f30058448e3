// Reading every member of a zip of 2,000 small designs, and inflating one 16 MiB member with
// zlib's inflate, through the zip reader, and with our Deflate64 inflater.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>

#include "archive/zip.h"
#include "kit/deflate64.h"
#include "kit/files.h"
#include "kit/jef.h"
#include "kit/zip.h"

namespace {

struct Fixtures {
  skein::test::ScratchDir dir;
  std::filesystem::path designs_zip;
  // In the order of the zip's members, and all different, since members are looked up by name.
  std::vector<std::string> names;
  // Unpacked size of all the designs together, the bytes that one iteration is credited with.
  std::uint64_t designs_bytes = 0;
  std::vector<std::uint8_t> content;  // 16 MiB of designs
  // Raw deflate data of content. zlib reads it directly and deflate_zip wraps the same bytes, so
  // the two timings differ by the reader's work, not by the compression.
  std::vector<std::uint8_t> deflated;
  std::vector<std::uint8_t> deflate_zip;
  std::vector<std::uint8_t> deflate64_zip;
  std::vector<std::uint8_t> seven_zip;  // the content as 7-Zip's Deflate64, when 7zz is there

  Fixtures() {
    std::vector<skein::test::ZipMember> members;
    for (int i = 0; i < 2000; ++i) {
      // The first argument runs from 1000 to 4999 and differs for every i: 0 gives 1000, 108 gives
      // 4996, and 109 wraps round to 1033. The seed differs too, so the members are not copies of
      // one another.
      auto design = skein::test::jef_fill_design(1000 + (i * 37) % 4000, static_cast<unsigned>(i));
      designs_bytes += design.size();
      // A hundred designs to a folder: number 1234 becomes "Flowers 12/design1234.jef".
      names.push_back("Flowers " + std::to_string(i / 100) + "/design" + std::to_string(i) +
                      ".jef");
      members.push_back(skein::test::deflated_member(names.back(), design));
    }
    designs_zip = dir.write("designs.zip", skein::test::zip_file(members));

    // Whole designs are added, each from its own seed, until 16 MiB is reached. The last one may
    // run past the end, so the resize below cuts the content to exactly 16,777,216 bytes.
    for (unsigned seed = 0; content.size() < (16u << 20); ++seed) {
      auto d = skein::test::jef_fill_design(20000, seed);
      content.insert(content.end(), d.begin(), d.end());
    }
    content.resize(16u << 20);
    deflated = skein::test::deflate_raw(content);
    // The stored member supplies the fields that describe the content. Only the method and the
    // packed bytes are then replaced, 8 being deflate and 9 Deflate64, so both zips hold the same
    // content under the same name.
    skein::test::ZipMember m = skein::test::stored_member("big.svg", content);
    m.method = 8;
    m.compressed = deflated;
    deflate_zip = skein::test::zip_file({m});
    m.method = 9;
    m.compressed = skein::test::deflate64_compress(content);
    deflate64_zip = skein::test::zip_file({m});

    auto in = dir.write("big.svg", content);
    auto out = dir.path() / "seven.zip";
    // The steps are joined by &&, so a missing 7zz, a failed cd or a failed pack each give a
    // non-zero status and seven_zip stays empty. The cd lets the member be stored under its bare
    // name.
    std::string cmd = "command -v 7zz >/dev/null 2>&1 && cd '" + dir.path().string() +
                      "' && 7zz a -tzip -mm=Deflate64 seven.zip big.svg >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
      std::ifstream f(out, std::ios::binary);
      // Stream buffer iterators take every byte as it is, where formatted reading would skip those
      // that look like white space.
      seven_zip.assign(std::istreambuf_iterator<char>(f), {});
    }
  }
};

// Built on the first call and then shared by all the benchmarks. Each calls it before its timing
// loop, so generating and packing the data is not measured.
Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

// As the listing's pictures and the letter samples do: every member read opens the zip anew.
void BM_ReadEveryMemberOpeningEachTime(benchmark::State& state) {
  auto& f = fixtures();
  for (auto _ : state) {
    for (const std::string& name : f.names) {
      auto bytes = skein::read_zip_entry(f.designs_zip, name);
      if (!bytes.ok()) state.SkipWithError(bytes.error().detail.c_str());
      benchmark::DoNotOptimize(bytes);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.designs_bytes));
  state.counters["members/s"] =
      benchmark::Counter(2000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadEveryMemberOpeningEachTime)->Unit(benchmark::kMillisecond);

// As unpacking does: one open, every member read through it.
void BM_ReadEveryMemberOneOpen(benchmark::State& state) {
  auto& f = fixtures();
  // One buffer serves all members. Their bytes are overwritten piece by piece and never gathered.
  std::vector<std::uint8_t> buffer(8192);
  for (auto _ : state) {
    auto zip = skein::open_zip(f.designs_zip);
    if (!zip.ok()) state.SkipWithError(zip.error().detail.c_str());
    for (std::size_t i = 0; i < zip->entries().size(); ++i) {
      auto reader = zip->open_member(i);
      for (;;) {
        auto n = reader->read(buffer);
        if (!n.ok()) state.SkipWithError(n.error().c_str());
        // A count of 0 marks the end of the member. An error must leave the loop as well, because
        // then there is no count to read.
        if (!n.ok() || *n == 0) break;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.designs_bytes));
  state.counters["members/s"] =
      benchmark::Counter(2000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadEveryMemberOneOpen)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate16MiB(benchmark::State& state) {
  auto& f = fixtures();
  std::vector<std::uint8_t> out(f.content.size());
  for (auto _ : state) {
    // The zeroed struct makes zlib use its own allocation functions. The negative window size
    // means raw deflate without the zlib header and checksum, which is the form f.deflated has.
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = f.deflated.data();
    z.avail_in = static_cast<uInt>(f.deflated.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH asks for the whole stream in one call, which works because out has room for all the
    // content. The result is kept until after inflateEnd, so the state is freed on failure too.
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) state.SkipWithError("zlib inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.content.size()));
}
BENCHMARK(BM_ZlibInflate16MiB)->Unit(benchmark::kMillisecond);

void read_member(benchmark::State& state, const std::vector<std::uint8_t>& zip_bytes) {
  auto& f = fixtures();
  // One byte more than the content, so the read after the last content byte still has room and its
  // 0 really means the end. A member that is too long would fill the spare byte and fail the size
  // check below.
  std::vector<std::uint8_t> out(f.content.size() + 1);
  for (auto _ : state) {
    // Opening the archive is part of each iteration, but it reads from memory, so no file access
    // is timed.
    auto zip = skein::ZipArchive::open(skein::memory_zip_source(zip_bytes));
    auto reader = zip->open_member(0);
    std::size_t filled = 0;
    for (;;) {
      auto n = reader->read(std::span(out).subspan(filled));
      if (!n.ok()) state.SkipWithError(n.error().c_str());
      if (!n.ok() || *n == 0) break;
      filled += *n;
    }
    if (filled != f.content.size()) state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.content.size()));
  // Size of the whole zip, headers included, against the unpacked content: 0.25 would mean packed
  // to a quarter.
  state.counters["ratio"] =
      static_cast<double>(zip_bytes.size()) / static_cast<double>(f.content.size());
}

// The same deflate data through the member reader (zlib plus the CRC check).
void BM_ZipMemberDeflate16MiB(benchmark::State& state) {
  read_member(state, fixtures().deflate_zip);
}
BENCHMARK(BM_ZipMemberDeflate16MiB)->Unit(benchmark::kMillisecond);

// The same content as Deflate64 through our inflater (plus the CRC check).
void BM_ZipMemberDeflate64_16MiB(benchmark::State& state) {
  read_member(state, fixtures().deflate64_zip);
}
BENCHMARK(BM_ZipMemberDeflate64_16MiB)->Unit(benchmark::kMillisecond);

// Deflate64 as 7-Zip writes it (dynamic codes, better matches), the fairer match for zlib.
void BM_ZipMemberDeflate64_7zip_16MiB(benchmark::State& state) {
  // Returning here keeps read_member from opening an empty buffer as a zip.
  if (fixtures().seven_zip.empty()) {
    state.SkipWithError("7zz is not installed");
    return;
  }
  read_member(state, fixtures().seven_zip);
}
BENCHMARK(BM_ZipMemberDeflate64_7zip_16MiB)->Unit(benchmark::kMillisecond);

// read_zip_entry of the whole 16 MiB member at its cap, from a file.
void BM_ReadZipEntry16MiB(benchmark::State& state) {
  auto& f = fixtures();
  // Written once before the loop, so only opening, reading and inflating are timed. The name asked
  // for below is the one the fixture gave its member.
  auto path = f.dir.write("big.zip", f.deflate_zip);
  for (auto _ : state) {
    auto bytes = skein::read_zip_entry(path, "big.svg");
    if (!bytes.ok()) state.SkipWithError(bytes.error().detail.c_str());
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.content.size()));
}
BENCHMARK(BM_ReadZipEntry16MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
