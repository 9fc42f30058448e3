#pragma once
// The program's one in-memory record of what it did. Any thread may add to it; the page reads
// the events meant for the user.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skein {

enum class ActivityCategory : std::uint8_t {
  Scan = 0,
  Files = 1,
  Thumbnails = 2,
  Network = 3,
  Associations = 4,
  Errors = 5,
};

enum class ActivityLevel : std::uint8_t {
  Debug = 0,
  Info = 1,
  Warn = 2,
  Error = 3,
};

std::string_view category_json_name(ActivityCategory category);
std::string_view category_display_name(ActivityCategory category);
std::string_view level_json_name(ActivityLevel level);
std::string_view level_display_name(ActivityLevel level);

struct ActivityEvent {
  double time = 0;  // seconds since 1970, with the fraction
  ActivityCategory category = ActivityCategory::Scan;
  ActivityLevel level = ActivityLevel::Info;
  std::string detail;               // for developers; may name paths and system errors
  std::optional<std::string> user;  // for the Activity panel; an empty text still counts

  bool operator==(const ActivityEvent&) const = default;
};

inline constexpr std::size_t kActivityCap = 10'000;
// Trimming a batch at a time costs one shift of the list per thousand events, not one each.
inline constexpr std::size_t kActivityCut = 1'000;

// Its lock is the innermost of the program: nothing else is ever taken while it is held, so
// code may log while it holds any other lock.
class ActivityLog {
 public:
  explicit ActivityLog(bool echo = false) : echo_(echo) {}
  ActivityLog(const ActivityLog&) = delete;
  ActivityLog& operator=(const ActivityLog&) = delete;

  bool echo() const { return echo_; }

 private:
  friend void activity_push_at(ActivityLog&, std::chrono::system_clock::time_point,
                               ActivityCategory, ActivityLevel, std::string,
                               std::optional<std::string>);
  friend std::vector<ActivityEvent> activity_snapshot(ActivityLog&);
  friend std::size_t activity_size(ActivityLog&);
  friend std::vector<ActivityEvent> activity_events(ActivityLog&);

  std::mutex lock_;
  std::vector<ActivityEvent> events_;  // oldest first
  const bool echo_;
};

// Seconds since 1970 with the fraction kept; 0 for a clock that reads earlier than 1970.
double activity_time(std::chrono::system_clock::time_point now);

// Never fails towards its caller; safe from any thread.
void activity_push(ActivityLog& log, ActivityCategory category, ActivityLevel level,
                   std::string detail, std::optional<std::string> user = std::nullopt);

// activity_push with the clock reading given, so a clock before 1970 can be tried.
void activity_push_at(ActivityLog& log, std::chrono::system_clock::time_point now,
                      ActivityCategory category, ActivityLevel level, std::string detail,
                      std::optional<std::string> user);

// Copies of the events that carry a user text, oldest first. The log is not changed.
std::vector<ActivityEvent> activity_snapshot(ActivityLog& log);

// Every event held, with or without a user text.
std::size_t activity_size(ActivityLog& log);
// Copies of every event held, oldest first, for developer tools and tests.
std::vector<ActivityEvent> activity_events(ActivityLog& log);

// The events as the page's Activity panel takes them: one compact JSON array in the order
// given, each event {"time","category","level","detail","user"}.
std::string activity_json(std::span<const ActivityEvent> events);

}  // namespace skein
