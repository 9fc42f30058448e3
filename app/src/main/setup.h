#pragma once
// What the program does once before its window opens: the data folder, what the last run left
// there, the folders named on the command line, and the shared state built from them.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/src/main/shared.h"
#include "engine/src/common/result.h"

namespace skein {

// $XDG_DATA_HOME (or ~/.local/share) and the identifier; when neither gives a folder, a
// per-user one: $XDG_RUNTIME_DIR/corvane-skeinview or a fresh private temporary folder. Fails
// only when none of them can be had.
Result<std::filesystem::path> choose_data_folder();

// The places after the command line's "--place FOLDER" pairs: every pair of neighbouring
// arguments (the program's path first) whose first is "--place" names a folder, taken when it
// exists and is not yet a place, in order.
std::vector<std::filesystem::path> add_place_arguments(std::vector<std::filesystem::path> places,
                                                       std::span<const std::string> args);

// The shared state from the data folder and the arguments: thumbs/ made, places.json and
// index.json read, the start event logged. Never fails; missing or bad files read as empty.
std::shared_ptr<Shared> set_up_shared(const std::filesystem::path& data_dir,
                                      std::span<const std::string> args);

}  // namespace skein
