/*
 * Four threads push 2000 numbered events each into one ActivityLog while taking snapshots, and the
 * final snapshot must hold all 8000, with each thread's events in order.
 */
#include "scan/activity.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace skein {
namespace {

TEST(ActivityLogThreads, ManyThreadsPushWithoutLosingAnEvent) {
  ActivityLog log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 2000; ++i) {
        activity_push(log, ActivityCategory::Files, ActivityLevel::Info, std::to_string(t),
                      std::to_string(i));
        if (i % 500 == 0) (void)activity_snapshot(log);
      }
    });
  for (auto& th : threads)
    th.join();
  auto events = activity_snapshot(log);
  ASSERT_EQ(events.size(), 8000u);
  // Each thread's own events keep their order.
  std::vector<int> last(4, -1);
  for (const auto& e : events) {
    int t = std::stoi(e.detail), i = std::stoi(*e.user);
    // last starts at -1, so a thread's numbers must run 0, 1, 2 onwards; a lost, repeated or
    // swapped event breaks the step.
    EXPECT_EQ(i, last[t] + 1);
    last[t] = i;
  }
}

}  // namespace
}  // namespace skein
