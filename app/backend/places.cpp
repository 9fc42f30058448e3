// The places commands: the folders to look through are the user's only setting.

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "backend/commands.h"
#include "backend/setup.h"
#include "platform/paths.h"
#include "scan/data_folder.h"
#include "scan/index_file.h"

namespace skein {

namespace fs = std::filesystem;

void rescan(const AppHandle& app) {
  start_scan(app);
}

namespace {

// Appends the folders that are no place yet and saves the places once, then logs each folder
// (listed before or not) and looks again. Answers the folders' path texts, or the failed
// save's text, and then nothing is added, logged or looked through.
Result<std::vector<std::string>> add_places(const AppHandle& app,
                                            const std::vector<fs::path>& folders) {
  Shared& s = *app.shared;
  {
    std::lock_guard changing(s.places_change);
    std::vector<fs::path> places;
    fs::path data_dir;
    {
      std::lock_guard hold(s.state_lock);
      places = s.places;
      data_dir = s.data_dir;
    }
    bool added = false;
    for (const fs::path& folder : folders) {
      bool listed = std::any_of(places.begin(), places.end(), [&](const fs::path& place) {
        return same_path(place.native(), folder.native());
      });
      if (listed) continue;
      places.push_back(folder);
      added = true;
    }
    if (added) {
      // The places change only once the file holds them, so the page never shows a place that
      // the next start would not have.
      TRY(save_json(places_file(data_dir), places, *s.log));
      std::lock_guard hold(s.state_lock);
      s.places = std::move(places);
    }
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
  return std::optional(std::move(TRY(add_places(app, {*chosen}))).front());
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
  // Nobody waits for an answer: a failed save has said why in the activity log.
  if (!folders.empty()) (void)add_places(app, folders);
}

Result<void> remove_place(const AppHandle& app, const std::string& path) {
  Shared& s = *app.shared;
  std::optional<IndexChange> change;
  fs::path data_dir;
  {
    std::lock_guard changing(s.places_change);
    std::vector<fs::path> places;
    std::shared_ptr<const std::vector<Found>> from;
    {
      std::lock_guard hold(s.state_lock);
      places = s.places;
      from = s.found;
      data_dir = s.data_dir;
    }
    // A place whose name isn't valid UTF-8 reaches the page only as its text.
    PathByText match(path);
    for (const fs::path& place : places)
      match.offer(place.native());
    const fs::path gone(match.path());
    std::erase_if(places,
                  [&](const fs::path& place) { return same_path(place.native(), gone.native()); });
    TRY(save_json(places_file(data_dir), places, *s.log));
    for (;;) {
      // Sorted out with no lock held, and again when a scan installs its records meanwhile.
      std::vector<Found> kept;
      std::copy_if(from->begin(), from->end(), std::back_inserter(kept), [&](const Found& f) {
        return !path_lies_under(f.path.native(), gone.native());
      });
      auto left = std::make_shared<const std::vector<Found>>(std::move(kept));
      std::shared_ptr<const std::vector<Found>> stale;  // freed once the lock is let go
      std::lock_guard hold(s.state_lock);
      if (s.found != from) {
        stale = std::exchange(from, s.found);
        continue;
      }
      // The places and the records change together, and the index is saved from this state.
      s.places = std::move(places);
      // A look under way goes no further under the place.
      if (s.scan_places) s.scan_places->remove(gone);
      change.emplace(replace_found(s, std::move(left)));
      break;
    }
  }
  // The places are saved: the index that still names the place's records reads at the next
  // start until its first look, so this failure is the activity log's alone.
  (void)save_index(std::move(*change), *s.log);
  activity_push(*s.log, ActivityCategory::Scan, ActivityLevel::Info,
                fmt::format("place removed: {}", path), fmt::format("Removed {}", path));
  try {
    app.events->emit("scan-done", "null");
  } catch (...) {
    // The page sees the change at its next refresh.
  }
  return {};
}

}  // namespace skein
