#pragma once
// Reading files whole, within a cap, so that a growing or huge file can't exhaust memory.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/src/common/result.h"
#include "platform/errors.h"

namespace skein {

// What the file system tells of a file, links followed.
struct FileStatus {
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;      // last write, seconds since 1970
  std::int64_t modified_nanoseconds = 0;  // 0 to 999,999,999
};

Result<FileStatus, SystemError> file_status(const std::filesystem::path& path);

// Reads at most `cap + 1` bytes: a result longer than `cap` tells the caller the file is over
// its limit without reading the rest.
Result<std::vector<std::uint8_t>, SystemError> read_file_capped(const std::filesystem::path& path,
                                                                std::uint64_t cap);

}  // namespace skein
