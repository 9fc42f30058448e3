// The `state` answer over 50,000 generated records: 30 % inside zips, 10 % copies of earlier
// designs found elsewhere by content, a fifth saved in a second format beside the first, and
// the artwork, refused files and spread of formats and folders of the kit's generated index.
// Prints the time under the state lock, the time spent readying the answer's memory and making
// its items, the whole answer's time, its bytes and the peak of memory held while it is made.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <time.h>
#include <atomic>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <fmt/format.h>

#include "backend/commands.h"
#include "backend/grouping.h"
#include "backend/view.h"
#include "bench_main.h"
#include "kit/found_records.h"

namespace {

// Bytes held through operator new, and their high-water mark since the last reset.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// Out of line, so the compiler doesn't pair the replaced operators with malloc and free.
[[gnu::noinline]] void* counted_malloc(std::size_t size) {
  return std::malloc(size ? size : 1);
}
[[gnu::noinline]] void counted_free(void* p) {
  std::free(p);
}

void note_alloc(void* p) {
  if (!p) return;
  std::size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = counted_malloc(size);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p) g_live.fetch_sub(malloc_usable_size(p));
  counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {

constexpr std::size_t kRecords = 50'000;

std::vector<skein::Found> state_records() {
  std::vector<skein::Found> records = skein::test::generated_index(kRecords, 7);
  std::size_t zip_number = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    skein::Found& r = records[i];
    if (!r.summary) continue;
    std::string path = r.path.native();
    std::string folder = path.substr(0, path.rfind('/'));
    std::string file = path.substr(path.rfind('/') + 1);
    std::size_t slot = i % 10;
    if (slot < 3) {
      // Zips of eight members each, some of them in an inner folder.
      if (i % 80 < 10) zip_number += 1;
      r.inner = slot == 0 ? "PES/" + file : file;
      r.zip_folder = slot == 0 ? "PES" : "";
      r.name = file;
      r.path = fmt::format("{}/pack {:04}.zip", folder, zip_number);
      r.docs = {"readme.txt"};
    } else if (slot == 3 && i >= 20) {
      // A copy on a backup stick of a loose design seen earlier.
      const skein::Found& earlier = records[i - 16];
      if (!earlier.inner && earlier.summary) {
        r.fingerprint = earlier.fingerprint;
        r.path = "/media/ann/Backup" + earlier.path.native().substr(5);
      }
    } else if (slot == 5 && !records[i - 1].inner && records[i - 1].summary) {
      // The previous design saved again in another format beside it.
      std::string before = records[i - 1].path.native();
      r.path = before.substr(0, before.rfind('.')) + "." + r.format;
    }
  }
  return records;
}

skein::AppHandle make_app() {
  auto shared = std::make_shared<skein::Shared>();
  shared->log = std::make_shared<skein::ActivityLog>();
  shared->found = std::make_shared<const std::vector<skein::Found>>(state_records());
  shared->places = {"/home/ann/Embroidery", "/media/ann/Backup"};
  return skein::make_app_handle(shared);
}

// The phases are timed in this thread's processor time: the build machine is shared, and wall
// time would count the other programs' turns. The benchmark's own Time column is wall time.
struct Clock {
  using time_point = double;
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }
};

double ms_since(double start) {
  return Clock::now() - start;
}

// One answer of the state command, its steps timed apart.
struct Pass {
  double locked_ms, room_ms, copy_ms, group_ms, write_ms, total_ms;
  std::size_t bytes, items, peak;
};

Pass timed_pass(const skein::AppHandle& app) {
  g_peak.store(g_live.load());
  const std::size_t before = g_live.load();
  Pass p{};
  const auto start = Clock::now();
  const skein::StateSnapshot snapshot = skein::take_state_snapshot(*app.shared);
  p.locked_ms = ms_since(start);
  const auto room = Clock::now();
  skein::StateView view = skein::state_view_memory(snapshot);
  p.room_ms = ms_since(room);
  const auto copying = Clock::now();
  skein::fill_state_view(view, snapshot);
  p.copy_ms = ms_since(copying);
  const auto grouping = Clock::now();
  skein::group_view_items(view.designs);
  p.group_ms = ms_since(grouping);
  const auto writing = Clock::now();
  std::string answer = skein::write_state_view(view);
  p.write_ms = ms_since(writing);
  p.total_ms = ms_since(start);
  benchmark::DoNotOptimize(answer.data());
  p.bytes = answer.size();
  p.items = view.designs.size();
  p.peak = g_peak.load() - before;
  skein::keep_state_view_memory(std::move(view));
  return p;
}

void BM_State(benchmark::State& state) {
  static const skein::AppHandle app = make_app();
  double locked_ms = 0, room_ms = 0, copy_ms = 0;
  double max_locked_ms = 0;
  double group_ms = 0, write_ms = 0;
  std::size_t bytes = 0, items = 0, peak = 0;
  for (auto _ : state) {
    const Pass p = timed_pass(app);
    locked_ms += p.locked_ms;
    max_locked_ms = std::max(max_locked_ms, p.locked_ms);
    room_ms += p.room_ms;
    copy_ms += p.copy_ms;
    group_ms += p.group_ms;
    write_ms += p.write_ms;
    bytes = p.bytes;
    items = p.items;
    peak = std::max(peak, p.peak);
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["locked_ms"] = locked_ms / n;
  state.counters["locked_max_ms"] = max_locked_ms;
  state.counters["room_ms"] = room_ms / n;
  state.counters["copy_ms"] = copy_ms / n;
  state.counters["group_ms"] = group_ms / n;
  state.counters["write_ms"] = write_ms / n;
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["bytes_per_item"] = static_cast<double>(bytes) / static_cast<double>(items);
  state.counters["items"] = static_cast<double>(items);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_State)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1)->MinTime(2);

// The command as the dispatcher calls it, for the total alone.
void BM_StateCommand(benchmark::State& state) {
  static const skein::AppHandle app = make_app();
  for (auto _ : state) {
    std::string answer = skein::state_json(app);
    benchmark::DoNotOptimize(answer.data());
  }
}
BENCHMARK(BM_StateCommand)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1)->MinTime(2);

void first_pass() {
  static const skein::AppHandle app = make_app();
  const Pass p = timed_pass(app);
  std::printf("state over %zu records (%zu items), first pass in fresh memory:\n",
              app.shared->found->size(), p.items);
  std::printf(
      "  under the lock %8.3f ms\n  making room    %8.1f ms\n  copying items  %8.1f ms\n"
      "  grouping       %8.1f ms\n  writing        %8.1f ms\n"
      "  total          %8.1f ms\n  answer         %8.2f MB (%.0f bytes an item)\n"
      "  peak memory    %8.1f MB\n",
      p.locked_ms, p.room_ms, p.copy_ms, p.group_ms, p.write_ms, p.total_ms,
      static_cast<double>(p.bytes) / 1e6,
      static_cast<double>(p.bytes) / static_cast<double>(p.items),
      static_cast<double>(p.peak) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  return skein::bench::run_after_first_passes(argc, argv, first_pass);
}
