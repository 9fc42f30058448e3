#pragma once
// What the program does once before its window opens: the data folder, what the last run left
// there, the folders named on the command line, and the shared state built from them.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/shared.h"
#include "common/result.h"
#include "platform/file_lock.h"

namespace skein {

// $XDG_DATA_HOME (or ~/.local/share) and the identifier; when neither gives a folder, a
// per-user one: $XDG_RUNTIME_DIR/corvane-skeinview or a fresh private temporary folder. Fails
// only when none of them can be had.
Result<std::filesystem::path> choose_data_folder();

// The folders the command line names: every pair of neighbouring arguments (the program's path
// first) whose first is "--place" names one, taken when it is an existing folder, in order. A
// relative folder is looked for in `from` and given joined to it (when `from` is empty it stays
// as written).
std::vector<std::filesystem::path> place_arguments(std::span<const std::string> args,
                                                   const std::filesystem::path& from = {});

// The places after the command line's folders: each taken when it is not yet a place, a relative
// one joined to the current folder.
std::vector<std::filesystem::path> add_place_arguments(std::vector<std::filesystem::path> places,
                                                       std::span<const std::string> args);

// The application's identity on the session bus for that data folder: a later start on the same
// folder finds the program already running there and hands it its places, while programs on
// other data folders run beside it. The folder's links are followed, so every way of naming it
// gives the same identity.
std::string application_id(const std::filesystem::path& data_dir);

// The file in the data folder whose lock tells which program owns the folder.
inline constexpr std::string_view kDataFolderLock = "lock";

// Makes the data folder when it is missing and takes its lock, held while the lock lives; none
// when another program holds it. Only the owner of the data folder may write in it.
Result<std::optional<FileLock>> claim_data_folder(const std::filesystem::path& data_dir);

// Removes the temporary files that saves of the index and the places and pictures being drawn
// left behind when a program was ended while it wrote them; the number removed. Only those
// written before `start` go, and only names of the form the whole-file writer gives them:
// nothing else in the folder is ever touched. The caller owns the folder (claim_data_folder),
// so no other program writes there meanwhile.
std::size_t remove_unfinished_writes(const std::filesystem::path& data_dir,
                                     std::chrono::system_clock::time_point start);

// The shared state from the data folder and the arguments: thumbs/ made, the temporary files
// that writes cut short by an earlier end left removed, places.json and index.json read, the
// start event logged, and places.json saved when the command line's folders added a place.
// Never fails; missing or bad files read as empty, and a failed save is an error event.
std::shared_ptr<Shared> set_up_shared(const std::filesystem::path& data_dir,
                                      std::span<const std::string> args);

}  // namespace skein
