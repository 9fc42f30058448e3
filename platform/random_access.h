#pragma once
// A file kept open for reads at any offset, so that large files are read piece by piece.

#include <cstdint>
#include <filesystem>
#include <span>

#include "engine/src/common/result.h"
#include "platform/errors.h"

namespace skein {

// The size of the file a path names, links followed.
Result<std::uint64_t, SystemError> file_size_of(const std::filesystem::path& path);

class RandomAccessFile {
 public:
  // A folder is refused here, not at its first read.
  static Result<RandomAccessFile, SystemError> open(const std::filesystem::path& path);

  RandomAccessFile(RandomAccessFile&& other) noexcept : fd_(other.fd_), size_(other.size_) {
    other.fd_ = -1;
  }
  RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;
  ~RandomAccessFile();

  // Fills `out` from `offset`; fewer bytes only where the file ends. Positioned reads leave no
  // shared file position behind.
  Result<std::size_t, SystemError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

  // The size when it was opened.
  std::uint64_t size() const { return size_; }

 private:
  RandomAccessFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace skein
