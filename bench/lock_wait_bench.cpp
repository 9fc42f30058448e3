// How long a command that takes the state lock for a moment, as `state` and `version` do, waits
// for it while remove_place forgets a place of an index of 50,000 generated records and saves
// places.json and index.json (tens of megabytes, flushed to the disk). Each iteration is one
// remove_place on a thread of its own while another thread takes the lock again and again;
// the counters are the longest wait of all the iterations, the mean wait and how many
// waits there were.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "backend/commands.h"
#include "backend/shared.h"
#include "kit/files.h"
#include "kit/found_records.h"

namespace {

using namespace skein;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecords = 50'000;

void BM_LockWaitDuringRemovePlace(benchmark::State& state) {
  const std::vector<Found> records = test::generated_index(kRecords);
  test::ScratchDir data;
  double longest = 0, total = 0;
  std::size_t takes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto shared = std::make_shared<Shared>();
    shared->log = std::make_shared<ActivityLog>();
    shared->data_dir = data.path();
    shared->places = {"/nowhere"};
    shared->found = std::make_shared<const std::vector<Found>>(records);
    AppHandle app = make_app_handle(shared);
    std::atomic<bool> done = false;
    state.ResumeTiming();

    std::thread remover([&] {
      (void)remove_place(app, "/nowhere");
      done = true;
    });
    while (!done) {
      auto asked = Clock::now();
      { std::lock_guard hold(shared->state_lock); }
      double waited = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
      longest = std::max(longest, waited);
      total += waited;
      takes += 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    remover.join();
  }
  state.counters["longest_wait_ms"] = benchmark::Counter(longest);
  state.counters["mean_wait_ms"] = benchmark::Counter(takes ? total / takes : 0);
  state.counters["takes"] = benchmark::Counter(static_cast<double>(takes));
}

BENCHMARK(BM_LockWaitDuringRemovePlace)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
