#include "backend/setup.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "backend/app_info.h"
#include "common/hash.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/new_files.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "scan/activity.h"
#include "scan/data_folder.h"
#include "scan/index_file.h"
#include "scan/picture_cache.h"

namespace skein {

namespace fs = std::filesystem;

namespace {

// An environment value that names an absolute folder; relative ones are ignored, as the
// desktop's base-directory rules say.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

std::size_t remove_unfinished_writes(const fs::path& data_dir,
                                     std::chrono::system_clock::time_point start) {
  auto saved = [](std::string_view name) {
    auto target = whole_file_target(name);
    return target && (*target == kIndexFileName || *target == kPlacesFileName);
  };
  auto drawn = [](std::string_view name) {
    auto target = whole_file_target(name);
    return target && is_cache_file_name(*target);
  };
  return remove_old_files(data_dir, saved, start) +
         remove_old_files(pictures_folder(data_dir), drawn, start);
}

Result<fs::path> choose_data_folder() {
  if (auto data = absolute_env("XDG_DATA_HOME")) return *data / std::string(app_identifier);
  if (auto home = absolute_env("HOME"))
    return *home / ".local" / "share" / std::string(app_identifier);
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime / "corvane-skeinview";
  // Never a fixed name in the shared temporary folder, where another account could wait.
  fs::path base = absolute_env("TMPDIR").value_or(fs::path("/tmp"));
  auto made = make_private_folder(base, "corvane-skeinview-");
  if (!made) return fail(fmt::format("no data folder: {}", made.error().text()));
  return *made;
}

std::vector<fs::path> place_arguments(std::span<const std::string> args, const fs::path& from) {
  std::vector<fs::path> folders;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--place" || args[i + 1].empty()) continue;
    fs::path folder(args[i + 1]);
    if (folder.is_relative() && !from.empty()) folder = from / folder;
    if (is_folder(folder)) folders.push_back(std::move(folder));
  }
  return folders;
}

std::vector<fs::path> add_place_arguments(std::vector<fs::path> places,
                                          std::span<const std::string> args) {
  // Joined to the folder the program started in, as a later start's folders are: the places are
  // saved, and a relative one would name another folder at a start from elsewhere.
  std::error_code error;
  const fs::path from = fs::current_path(error);
  for (fs::path& folder : place_arguments(args, error ? fs::path() : from)) {
    if (std::any_of(places.begin(), places.end(),
                    [&](const fs::path& p) { return same_path(p.native(), folder.native()); }))
      continue;
    places.push_back(std::move(folder));
  }
  return places;
}

std::string application_id(const fs::path& data_dir) {
  std::error_code error;
  fs::path real = fs::weakly_canonical(data_dir, error);
  if (error) real = data_dir.lexically_normal();
  // A bus name's parts may not begin with a digit, hence the letter.
  return fmt::format("{}.d{:016x}", app_identifier, fnv1a64(real.native()));
}

Result<std::optional<FileLock>> claim_data_folder(const fs::path& data_dir) {
  std::error_code error;
  fs::create_directories(data_dir, error);
  if (error)
    return fail(fmt::format("couldn't make the data folder {}: {}", path_text(data_dir),
                            system_error_text(error.value())));
  auto lock = try_lock_file(data_dir / std::string(kDataFolderLock));
  if (!lock)
    return fail(fmt::format("couldn't lock the data folder {}: {}", path_text(data_dir),
                            lock.error().text()));
  return std::move(lock).value();
}

std::shared_ptr<Shared> set_up_shared(const fs::path& data_dir, std::span<const std::string> args) {
  const auto start = std::chrono::system_clock::now();
  std::error_code ignored;
  fs::create_directories(pictures_folder(data_dir), ignored);
  std::size_t unfinished = remove_unfinished_writes(data_dir, start);

  auto shared = std::make_shared<Shared>();
  shared->log = std::make_shared<ActivityLog>();
  std::vector<fs::path> saved = load_places(places_file(data_dir));
  const std::size_t saved_count = saved.size();
  shared->places = add_place_arguments(std::move(saved), args);
  shared->found = std::make_shared<const std::vector<Found>>(load_index(index_file(data_dir)));
  shared->data_dir = data_dir;

  auto shown = std::count_if(shared->found->begin(), shared->found->end(), is_shown);
  activity_push(*shared->log, ActivityCategory::Scan, ActivityLevel::Info,
                fmt::format("started; data in {}", path_text(data_dir)),
                fmt::format("{} designs from the last look", shown));
  if (unfinished > 0)
    activity_push(
        *shared->log, ActivityCategory::Files, ActivityLevel::Info,
        fmt::format("removed {} {} left by unfinished writes in {}", unfinished,
                    unfinished == 1 ? "temporary file" : "temporary files", path_text(data_dir)));
  // The command line's folders are kept as a place added in the window is: the next start
  // without them must still look through them, or its look would empty the index. A failed
  // save is told in the log, and the folders are still looked through this time.
  if (shared->places.size() > saved_count)
    (void)save_json(places_file(data_dir), shared->places, *shared->log);
  shared->network_log = make_network_log(shared->log);
  return shared;
}

}  // namespace skein
