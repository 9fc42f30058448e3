// The places commands: the folders to look through are the user's only setting.

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "app/src/main/commands.h"
#include "engine/src/common/text.h"
#include "platform/paths.h"
#include "src/scan/index_file.h"

namespace skein {

namespace fs = std::filesystem;

void rescan(const AppHandle& app) {
  start_scan(app);
}

Result<std::optional<std::string>> add_place(const AppHandle& app) {
  if (!app.desktop) return fail("there is no folder picker");
  // The picker is open while no lock is held: the scan may install its result meanwhile.
  std::optional<fs::path> chosen = app.desktop->pick_folder();
  if (!chosen || chosen->empty()) return std::optional<std::string>();

  Shared& s = *app.shared;
  {
    std::lock_guard hold(s.state_lock);
    bool listed = std::any_of(s.places.begin(), s.places.end(), [&](const fs::path& place) {
      return same_path(place.native(), chosen->native());
    });
    if (!listed) {
      s.places.push_back(*chosen);
      save_json(s.data_dir / "places.json", s.places, *s.log);
    }
  }
  std::string text = decode_lossy(chosen->native());
  activity_push(*s.log, ActivityCategory::Scan, ActivityLevel::Info,
                fmt::format("place added: {}", text), fmt::format("Added {}", text));
  start_scan(app);
  return std::optional(std::move(text));
}

void remove_place(const AppHandle& app, const std::string& path) {
  Shared& s = *app.shared;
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
    std::erase_if(s.found,
                  [&](const Found& f) { return path_lies_under(f.path.native(), gone.native()); });
    save_json(s.data_dir / "places.json", s.places, *s.log);
    save_json(s.data_dir / "index.json", s.found, *s.log);
  }
  activity_push(*s.log, ActivityCategory::Scan, ActivityLevel::Info,
                fmt::format("place removed: {}", path), fmt::format("Removed {}", path));
  try {
    if (app.events) app.events->emit("scan-done", "null");
  } catch (...) {
    // The page sees the change at its next refresh.
  }
}

}  // namespace skein
