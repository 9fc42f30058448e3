#include "scan/activity.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "scan/json_write.h"

namespace skein {

namespace {

struct Names {
  std::string_view json;
  std::string_view display;
};

constexpr Names kCategories[] = {
    {"scan", "Scan"},
    {"files", "Files"},
    {"thumbnails", "Thumbnails"},
    {"network", "Network"},
    {"associations", "Associations"},
    {"errors", "Errors"},
};

constexpr Names kLevels[] = {
    {"debug", "Debug"},
    {"info", "Info"},
    {"warn", "Warn"},
    {"error", "Error"},
};

const Names& names_of(ActivityCategory c) {
  auto i = static_cast<std::size_t>(c);
  return kCategories[i < std::size(kCategories) ? i : 0];
}
const Names& names_of(ActivityLevel l) {
  auto i = static_cast<std::size_t>(l);
  return kLevels[i < std::size(kLevels) ? i : 0];
}

// The echo line, without its line feed: "[Thumbnails/Error] x".
std::string activity_echo_line(const ActivityEvent& event) {
  std::string line;
  line.reserve(event.detail.size() + 32);
  line += '[';
  line += category_display_name(event.category);
  line += '/';
  line += level_display_name(event.level);
  line += "] ";
  line += event.detail;
  return line;
}

// Makes room in a full list: kActivityCut events go, and the rest keep their order.
void cut_activity(std::vector<ActivityEvent>& events) {
  // The events the user was told go last: the scan's one developer-only event per file would
  // otherwise push out the start-up event and every error of a first look through a large
  // place. Those with a user text go only for what the others can't make up, so the cut stays
  // one of a thousand events.
  std::size_t quiet = static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(), [](const ActivityEvent& e) { return !e.user; }));
  std::size_t drop_quiet = std::min(quiet, kActivityCut);
  std::size_t drop_told = kActivityCut - drop_quiet;
  // One pass that keeps the order of the rest: the oldest of each kind go first.
  auto kept = events.begin();
  for (auto& event : events) {
    std::size_t& left = event.user ? drop_told : drop_quiet;
    if (left > 0) {
      --left;
      continue;
    }
    if (&*kept != &event) *kept = std::move(event);
    ++kept;
  }
  events.erase(kept, events.end());
}

}  // namespace

std::string_view category_json_name(ActivityCategory category) {
  return names_of(category).json;
}
std::string_view category_display_name(ActivityCategory category) {
  return names_of(category).display;
}
std::string_view level_json_name(ActivityLevel level) {
  return names_of(level).json;
}
std::string_view level_display_name(ActivityLevel level) {
  return names_of(level).display;
}

double activity_time(std::chrono::system_clock::time_point now) {
  auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  if (since.count() < 0) return 0;
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = (since - whole).count();
  return static_cast<double>(whole.count()) + static_cast<double>(nanos) / 1e9;
}

void activity_push(ActivityLog& log, ActivityCategory category, ActivityLevel level,
                   std::string detail, std::optional<std::string> user) {
  activity_push_at(log, std::chrono::system_clock::now(), category, level, std::move(detail),
                   std::move(user));
}

void activity_push_at(ActivityLog& log, std::chrono::system_clock::time_point now,
                      ActivityCategory category, ActivityLevel level, std::string detail,
                      std::optional<std::string> user) {
  ActivityEvent event{activity_time(now), category, level, std::move(detail), std::move(user)};
  if (log.echo_) {
    // Echoed outside the lock, in one write so lines of two threads don't interleave; with
    // no error stream the write simply fails and the line is dropped.
    std::string line = activity_echo_line(event);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  std::lock_guard hold(log.lock_);
  if (log.events_.size() >= kActivityCap) cut_activity(log.events_);
  log.events_.push_back(std::move(event));
}

std::vector<ActivityEvent> activity_snapshot(ActivityLog& log) {
  std::vector<ActivityEvent> out;
  out.reserve(4);
  std::lock_guard hold(log.lock_);
  for (const auto& event : log.events_)
    if (event.user) out.push_back(event);
  return out;
}

std::size_t activity_size(ActivityLog& log) {
  std::lock_guard hold(log.lock_);
  return log.events_.size();
}

std::vector<ActivityEvent> activity_events(ActivityLog& log) {
  std::lock_guard hold(log.lock_);
  return log.events_;
}

std::string activity_json(std::span<const ActivityEvent> events) {
  std::string out;
  out += '[';
  bool first = true;
  for (const auto& event : events) {
    if (!first) out += ',';
    first = false;
    out += "{\"time\":";
    write_json_f64(out, event.time);
    out += ",\"category\":";
    write_json_string(out, category_json_name(event.category));
    out += ",\"level\":";
    write_json_string(out, level_json_name(event.level));
    out += ",\"detail\":";
    write_json_string(out, event.detail);
    out += ",\"user\":";
    if (event.user)
      write_json_string(out, *event.user);
    else
      out += "null";
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace skein
