#include "scan/walk.h"

#include <array>

#include <fmt/format.h>

#include "common/text.h"
#include "listed/listed.h"
#include "machfile/dispatch.h"
#include "platform/paths.h"
#include "platform/walk.h"

namespace skein {

namespace {

// System and tool folders that hold no one's designs, and can be huge.
constexpr std::array<std::string_view, 6> kSkippedFolders = {
    "Windows",      "__MACOSX",     "System Volume Information",
    "$Recycle.Bin", "$RECYCLE.BIN", "node_modules"};

bool skipped_folder(std::string_view name) {
  if (!is_valid_utf8(name)) return false;
  if (!name.empty() && name.front() == '.') return true;
  for (std::string_view skip : kSkippedFolders)
    if (name == skip) return true;
  return false;
}

bool kept_extension(std::string_view name) {
  // An extension that isn't text names none of these.
  auto ext = lowered_file_extension(name);
  return ext && (is_machine_extension(*ext) || *ext == "svg" || *ext == "zip" || find_listed(*ext));
}

// Whether the walk keeps a file of this name (the file name, not a path).
bool is_job_name(std::string_view name) {
  if (!kept_extension(name)) return false;
  // The side files macOS leaves beside every file on a shared drive.
  bool apple_double = name.size() >= 2 && name.substr(0, 2) == "._" && is_valid_utf8(name);
  return !apple_double;
}

}  // namespace

std::vector<std::filesystem::path> walk_place(const std::filesystem::path& place, ActivityLog& log,
                                              const std::function<bool()>& stop) {
  std::vector<std::filesystem::path> jobs;
  std::string shown = path_text(place);
  activity_push(log, ActivityCategory::Scan, ActivityLevel::Info,
                fmt::format("looking through {}", shown),
                fmt::format("Looking for designs in {}", shown));
  bool stopped = false;
  walk_tree(place.native(),
            WalkVisitor{[&](const WalkEntry& entry) {
                          if (!stopped && stop && stop()) stopped = true;
                          // What is left of the folders already listed is passed over unread.
                          if (stopped) return false;
                          if (entry.type == EntryType::Folder)
                            return entry.depth == 0 || !skipped_folder(entry.name);
                          if (entry.type == EntryType::Other && is_job_name(entry.name))
                            jobs.emplace_back(entry.path);
                          return true;
                        },
                        [&](const std::string& description) {
                          activity_push(log, ActivityCategory::Scan, ActivityLevel::Debug,
                                        "skipped: " + description);
                        }});
  if (stopped) return jobs;
  activity_push(log, ActivityCategory::Scan, ActivityLevel::Info,
                fmt::format("{} design files in {}", jobs.size(), shown),
                fmt::format("Found {} designs in {}", jobs.size(), shown));
  return jobs;
}

std::vector<JobList> walk_places(const ScanPlaces& places, ActivityLog& log) {
  std::vector<JobList> lists;
  for (std::size_t k = 0; k < places.paths().size(); ++k) {
    if (places.removed(k))
      lists.emplace_back();
    else
      lists.push_back(walk_place(places.paths()[k], log, [&] { return places.removed(k); }));
  }
  return lists;
}

}  // namespace skein
