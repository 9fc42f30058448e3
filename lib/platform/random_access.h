#pragma once
// A file kept open for reads at any offset, so that large files are read piece by piece.

#include <sys/stat.h>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"
#include "platform/descriptor.h"
#include "platform/errors.h"

namespace skein {

// Why an open of a file to read refuses what it found there instead: a pipe, a device or a
// socket. The walk tells such a file by its size of 0; this is the same refusal when one was
// put in a file's place after it was looked at.
inline constexpr int kNotARegularFile = ENODATA;

// Whether a symbolic link as the path's last component is followed or refused (with ELOOP).
enum class LastLink { Follow, Refuse };

// Opens a file to read it without ever waiting on it: a pipe put where a file was looked at
// would hold a plain open until something writes to it, which may be never. A folder is
// refused with EISDIR, anything else but a regular file with kNotARegularFile; `status` is
// filled from the open file. The descriptor is the caller's to close.
Result<int, SystemError> open_regular_file(const std::filesystem::path& path, struct stat& status,
                                           LastLink link = LastLink::Follow);

class RandomAccessFile {
 public:
  // Anything but a regular file is refused here, as open_regular_file refuses it.
  static Result<RandomAccessFile, SystemError> open(const std::filesystem::path& path);

  // Fills `out` from `offset`; fewer bytes only where the file ends. Positioned reads leave no
  // shared file position behind.
  Result<std::size_t, SystemError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

  // The size when it was opened.
  std::uint64_t size() const { return size_; }

 private:
  RandomAccessFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  Descriptor fd_;
  std::uint64_t size_ = 0;
};

}  // namespace skein
