#pragma once
// Writing the program's own files whole, in its data folder: readers see the old content or
// the new, never a file cut short. A file the user chose keeps its mode, owner, links and other
// names besides (write_into_file, platform/file.h), since it is theirs.

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "platform/errors.h"

namespace skein {

// Whether the new content is on the disk before it takes the old one's place. The index and
// the places are; a cached picture, which can always be drawn again, is left to its caller,
// which makes many such files durable at once (flush_file_system).
enum class Flush { BeforeRename, ByCaller };

// Writes the bytes to a new temporary file in the same folder, flushes it to the disk when
// asked and renames it over `file`. On any failure the temporary file is removed and `file`
// keeps whatever it held before.
Result<void, SystemError> write_file_whole(const std::filesystem::path& file,
                                           std::string_view bytes, Flush flush);

// Writes to the disk everything the file system holding `inside` has waiting: one call for
// many files written without a flush each.
Result<void, SystemError> flush_file_system(const std::filesystem::path& inside);

// The name of the file that a temporary file of write_file_whole was to become, when `name` has
// the form it gives one ("." + that name + "." + six letters or digits); none for any other
// name. A program ended while it wrote leaves such a file behind.
std::optional<std::string_view> whole_file_target(std::string_view name);

}  // namespace skein
