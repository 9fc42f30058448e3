#pragma once
// Writing a file whole: readers see the old content or the new, never a file cut short.

#include <filesystem>
#include <string_view>

#include "engine/src/common/result.h"
#include "platform/errors.h"

namespace skein {

// Writes the bytes to a new temporary file in the same folder, flushes it to the disk and
// renames it over `file`. On any failure the temporary file is removed and `file` keeps
// whatever it held before.
Result<void, SystemError> write_file_whole(const std::filesystem::path& file,
                                           std::string_view bytes);

}  // namespace skein
