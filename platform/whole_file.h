#pragma once
// Writing the program's own files whole, in its data folder: readers see the old content or
// the new, never a file cut short. A file the user chose is written in place instead
// (write_into_file, platform/file.h), since it is theirs.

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
