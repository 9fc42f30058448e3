// The places commands: the folders to look through are the user's only setting.

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "backend/commands.h"
#include "backend/setup.h"
#include "platform/paths.h"
#include "scan/index_file.h"

namespace skein {

namespace fs = std::filesystem;

void rescan(const AppHandle& app) {
  start_scan(app);
}

namespace {

// Appends the folders that are no place yet and saves the places once, then logs each folder
// (listed before or not) and looks again. Answers the folders' path texts.
std::vector<std::string> add_places(const AppHandle& app, const std::vector<fs::path>& folders) {
  Shared& s = *app.shared;
  {
    std::lock_guard hold(s.state_lock);
    bool added = false;
    for (const fs::path& folder : folders) {
      bool listed = std::any_of(s.places.begin(), s.places.end(), [&](const fs::path& place) {
        return same_path(place.native(), folder.native());
      });
      if (listed) continue;
      s.places.push_back(folder);
      added = true;
    }
    if (added) save_json(s.data_dir / "places.json", s.places, *s.log);
  }
  std::vector<std::string> texts;
  for (const fs::path& folder : folders) {
    std::string text = path_text(folder);
    activity_push(*s.log, ActivityCategory::Scan, ActivityLevel::Info,
                  fmt::format("place added: {}", text), fmt::format("Added {}", text));
    texts.push_back(std::move(text));
  }
  start_scan(app);
  return texts;
}

}  // namespace

Result<std::optional<std::string>> add_place(const AppHandle& app) {
  // The picker is open while no lock is held: the scan may install its result meanwhile.
  std::optional<fs::path> chosen = app.desktop->pick_folder();
  if (!chosen || chosen->empty()) return std::optional<std::string>();
  return std::optional(std::move(add_places(app, {*chosen}).front()));
}

void add_handed_places(const AppHandle& app, std::span<const std::string> args,
                       const fs::path& from) {
  std::vector<fs::path> folders;
  for (fs::path folder : place_arguments(args, from)) {
    bool named = std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) {
      return same_path(f.native(), folder.native());
    });
    if (!named) folders.push_back(std::move(folder));
  }
  if (!folders.empty()) add_places(app, folders);
}

void remove_place(const AppHandle& app, const std::string& path) {
  Shared& s = *app.shared;
  // Freed once the lock is let go: tens of thousands of records take milliseconds to free.
  std::shared_ptr<const std::vector<Found>> replaced;
  {
    // Held across both writes, so both files come from one state and no scan installs between.
    std::lock_guard hold(s.state_lock);
    // A place whose name isn't valid UTF-8 reaches the page only as its text.
    PathByText match(path);
    for (const fs::path& place : s.places)
      match.offer(place.native());
    const fs::path gone(match.path());
    std::erase_if(s.places,
                  [&](const fs::path& place) { return same_path(place.native(), gone.native()); });
    std::vector<Found> left;
    std::copy_if(s.found->begin(), s.found->end(), std::back_inserter(left),
                 [&](const Found& f) { return !path_lies_under(f.path.native(), gone.native()); });
    save_json(s.data_dir / "places.json", s.places, *s.log);
    save_json(s.data_dir / "index.json", left, *s.log);
    replaced = std::exchange(s.found, std::make_shared<const std::vector<Found>>(std::move(left)));
  }
  activity_push(*s.log, ActivityCategory::Scan, ActivityLevel::Info,
                fmt::format("place removed: {}", path), fmt::format("Removed {}", path));
  try {
    app.events->emit("scan-done", "null");
  } catch (...) {
    // The page sees the change at its next refresh.
  }
}

}  // namespace skein
