/*
 * Checks the activity log: a capped list of events, each with a time, a category, a level, a
 * detail text and an optional user text. Events go in through activity_push, or activity_push_at
 * when the test sets the time. activity_events shows them all, while activity_snapshot leaves out
 * those without a user text. A push into a full log first cuts a thousand events, those without a
 * user text before the others. The rest covers the echo to the error stream, the names and the
 * JSON form.
 */
#include "scan/activity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace skein {
namespace {

// Numbers the events from `from` up to but not including `to`. The number is the user text, so the
// events show in a snapshot and can be told apart there.
void push_numbered(ActivityLog& log, int from, int to) {
  for (int i = from; i < to; ++i)
    activity_push(log, ActivityCategory::Scan, ActivityLevel::Info, "d", std::to_string(i));
}

TEST(ActivityLog, KeepsTenThousandThenCutsTheOldestThousand) {
  ActivityLog log;
  push_numbered(log, 0, 9999);
  push_numbered(log, 9999, 10000);
  auto full = activity_snapshot(log);
  ASSERT_EQ(full.size(), 10000u);
  EXPECT_EQ(full.front().user, "0");
  EXPECT_EQ(full.back().user, "9999");

  push_numbered(log, 10000, 10001);
  auto cut = activity_snapshot(log);
  // The cut happens only when an event arrives at a full log: 10000 - 1000 + 1 = 9001.
  ASSERT_EQ(cut.size(), 9001u);
  EXPECT_EQ(cut.front().user, "1000");  // the old event number 1,001
  EXPECT_EQ(cut.back().user, "10000");
  // Then it grows to the cap again before the next cut.
  push_numbered(log, 10001, 11000);
  // The 999 events from 10001 to 10999 bring 9001 back to 10000. That is full but not over, so
  // nothing is cut yet.
  EXPECT_EQ(activity_size(log), 10000u);
}

// A full log of events numbered by their place, oldest first, takes one more: which of them
// the cut drops.
TEST(ActivityLog, TheCutDropsEventsWithoutAUserTextFirst) {
  using Pick = bool (*)(int);
  // Each pair of rules must drop exactly 1000 of the 10000 events. In the mixed case the oldest
  // 1000 without a user text are the odd numbers below 2000. In the last case only 500 lack one,
  // so the oldest 500 with a user text make up the rest. The lambdas capture nothing, which lets
  // them be stored as plain function pointers.
  struct Case {
    const char* what;
    Pick told;     // the events with a user text
    Pick dropped;  // the events the cut takes
  } cases[] = {
      {"all developer-only", [](int) { return false; }, [](int i) { return i < 1000; }},
      {"all with a user text", [](int) { return true; }, [](int i) { return i < 1000; }},
      {"mixed: every other one with a user text", [](int i) { return i % 2 == 0; },
       [](int i) { return i % 2 == 1 && i < 2000; }},
      {"the one with a user text the oldest", [](int i) { return i == 0; },
       [](int i) { return i >= 1 && i <= 1000; }},
      {"too few without one to make up the cut", [](int i) { return i >= 500; },
       [](int i) { return i < 1000; }},
      {"the developer-only ones newest", [](int i) { return i < 9500; },
       [](int i) { return i < 500 || i >= 9500; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ActivityLog log;
    std::vector<std::string> kept;
    for (int i = 0; i < static_cast<int>(kActivityCap); ++i) {
      // The number goes into the detail here, since some of these events have no user text to hold
      // it.
      activity_push(log, ActivityCategory::Scan, ActivityLevel::Info, std::to_string(i),
                    c.told(i) ? std::optional<std::string>("u") : std::nullopt);
      if (!c.dropped(i)) kept.push_back(std::to_string(i));
    }
    // The new event has no user text either, yet it stays in every case: the cut picks only from
    // events already in the log. Otherwise the last case would lose it before an event with a user
    // text.
    kept.push_back("new");
    activity_push(log, ActivityCategory::Scan, ActivityLevel::Info, "new");
    std::vector<std::string> details;
    // A snapshot would hide the events without a user text, so the check goes through the full
    // list. Comparing in order also shows that the cut doesn't rearrange what it keeps.
    for (const ActivityEvent& e : activity_events(log))
      details.push_back(e.detail);
    EXPECT_EQ(details, kept);
  }
}

TEST(ActivityLog, SnapshotHoldsOnlyEventsWithAUserTextAndChangesNothing) {
  ActivityLog log;
  activity_push(log, ActivityCategory::Scan, ActivityLevel::Debug, "developers only");
  EXPECT_TRUE(activity_snapshot(log).empty());
  // An empty user text still counts as one; only a missing one hides the event.
  activity_push(log, ActivityCategory::Files, ActivityLevel::Warn, "empty user text", "");
  activity_push(log, ActivityCategory::Errors, ActivityLevel::Error, "both", "Shown");
  auto first = activity_snapshot(log);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].detail, "empty user text");
  EXPECT_EQ(first[0].user, "");
  EXPECT_EQ(first[1].category, ActivityCategory::Errors);
  EXPECT_EQ(first[1].level, ActivityLevel::Error);
  EXPECT_EQ(activity_snapshot(log), first);
  // The size counts the hidden event too, so it is 3 where the snapshot has 2.
  EXPECT_EQ(activity_size(log), 3u);
}

TEST(ActivityLog, TimeIsSecondsSince1970WithTheFractionAndZeroBefore) {
  using namespace std::chrono;
  system_clock::time_point at{seconds(1712345678) + nanoseconds(250'000'000)};
  EXPECT_DOUBLE_EQ(activity_time(at), 1712345678.25);
  // Times before 1970 become 0, not a negative number.
  EXPECT_EQ(activity_time(system_clock::time_point{} - seconds(5)), 0.0);

  ActivityLog log;
  activity_push_at(log, system_clock::time_point{} - hours(24), ActivityCategory::Scan,
                   ActivityLevel::Info, "d", "u");
  EXPECT_EQ(activity_snapshot(log).at(0).time, 0.0);

  auto before = activity_time(system_clock::now());
  activity_push(log, ActivityCategory::Scan, ActivityLevel::Info, "d", "u");
  double stamped = activity_snapshot(log).at(1).time;
  // The push reads the clock after `before` was taken, so its stamp can't be smaller unless the
  // clock is set back. The minute above leaves room for a slow machine.
  EXPECT_GE(stamped, before);
  EXPECT_LT(stamped - before, 60.0);
}

TEST(ActivityLog, EchoWritesOneLineToTheErrorStreamOnlyWhenOn) {
  ActivityLog quiet;
  testing::internal::CaptureStderr();
  activity_push(quiet, ActivityCategory::Thumbnails, ActivityLevel::Error, "x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  ActivityLog loud(true);
  testing::internal::CaptureStderr();
  activity_push(loud, ActivityCategory::Thumbnails, ActivityLevel::Error, "x");
  // The echo writes the detail and not the user text, and it doesn't filter by level: the Debug
  // event is written as well.
  activity_push(loud, ActivityCategory::Associations, ActivityLevel::Debug, "y", "user");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Thumbnails/Error] x\n[Associations/Debug] y\n");
}

TEST(ActivityLog, NamesOfEveryCategoryAndLevel) {
  const char* json[] = {"scan", "files", "thumbnails", "network", "associations", "errors"};
  const char* shown[] = {"Scan", "Files", "Thumbnails", "Network", "Associations", "Errors"};
  // The casts tie these lists to the numeric order of the enums. Reordering the categories or
  // levels breaks the match, and a new one needs its names added and the loop bound raised.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(category_json_name(static_cast<ActivityCategory>(i)), json[i]);
    EXPECT_EQ(category_display_name(static_cast<ActivityCategory>(i)), shown[i]);
  }
  const char* levels[] = {"debug", "info", "warn", "error"};
  const char* level_names[] = {"Debug", "Info", "Warn", "Error"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(level_json_name(static_cast<ActivityLevel>(i)), levels[i]);
    EXPECT_EQ(level_display_name(static_cast<ActivityLevel>(i)), level_names[i]);
  }
}

TEST(ActivityLog, JsonFormForThePage) {
  std::vector<ActivityEvent> events = {
      {1712345678.5, ActivityCategory::Network, ActivityLevel::Info, "opened \"x\"\n", "Opened"},
      {0, ActivityCategory::Errors, ActivityLevel::Warn, "C:\\a", std::nullopt},
  };
  // Quotes, backslashes and line breaks are escaped, a missing user text becomes null instead of
  // being left out, and a time of 0 is written without a fraction.
  EXPECT_EQ(activity_json(events),
            "[{\"time\":1712345678.5,\"category\":\"network\",\"level\":\"info\","
            "\"detail\":\"opened \\\"x\\\"\\n\",\"user\":\"Opened\"},"
            "{\"time\":0,\"category\":\"errors\",\"level\":\"warn\",\"detail\":\"C:\\\\a\","
            "\"user\":null}]");
  EXPECT_EQ(activity_json({}), "[]");
}

}  // namespace
}  // namespace skein
