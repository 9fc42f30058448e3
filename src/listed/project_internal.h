#pragma once
// How a project's META document becomes its summary; the container's own reader and the tests
// use these, nothing else.

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/design.h"

namespace skein {

// The thread of one `thread_list` entry, or none when the entry gives none.
std::optional<Thread> thread_from_entry(const nlohmann::json& entry);

// Steps over the entries of a `thread_list` array, yielding one Thread per usable entry.
class ThreadListCursor {
 public:
  explicit ThreadListCursor(const nlohmann::json& entries);
  std::optional<Thread> next();

 private:
  const nlohmann::json* entries_;
  std::size_t at_ = 0;
};

// Every usable entry's Thread, in order; nothing when `entries` isn't an array.
std::vector<Thread> read_thread_list(const nlohmann::json& entries);

// A project's summary from its META document: none unless `size_mm` is an array; a value of
// the wrong type under any other key counts as 0 (or no threads). The preview is not used.
std::optional<Summary> project_summary(const nlohmann::json& meta);

}  // namespace skein
