#pragma once
// Writing a file whole: readers see the old content or the new, never a file cut short.

#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/src/common/result.h"
#include "platform/errors.h"

namespace skein {

// Writes the bytes to a new temporary file in the same folder, flushes it to the disk and
// renames it over `file`. On any failure the temporary file is removed and `file` keeps
// whatever it held before.
Result<void, SystemError> write_file_whole(const std::filesystem::path& file,
                                           std::string_view bytes);

// The name of the file that a temporary file of write_file_whole was to become, when `name` has
// the form it gives one ("." + that name + "." + six letters or digits); none for any other
// name. A program ended while it wrote leaves such a file behind.
std::optional<std::string_view> whole_file_target(std::string_view name);

}  // namespace skein
