/*
 * Opens a file once and reads pieces of it at given offsets. Opening notes the size, and the
 * object then owns its descriptor alone: a move hands it over and the destructor closes it. Reads
 * loop until the span is full or the file ends, and change nothing in the object.
 */
#include "platform/random_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <limits>

namespace skein {

Result<std::uint64_t, SystemError> file_size_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(SystemError{errno});
  return static_cast<std::uint64_t>(st.st_size);
}

Result<RandomAccessFile, SystemError> RandomAccessFile::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(SystemError{errno});
  // Owns the descriptor from here, so the failing returns below close it.
  RandomAccessFile file(fd, 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(SystemError{errno});
  if (S_ISDIR(st.st_mode)) return fail(SystemError{EISDIR});
  file.size_ = static_cast<std::uint64_t>(st.st_size);
  return file;
}

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    // Keeps the moved-from object from closing the descriptor now held here.
    other.fd_ = -1;
  }
  return *this;
}

RandomAccessFile::~RandomAccessFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t, SystemError> RandomAccessFile::read_at(std::uint64_t offset,
                                                           std::span<std::uint8_t> out) const {
  std::size_t filled = 0;
  constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  while (filled < out.size()) {
    // Keeps offset plus filled within off_t; an offset beyond that range reads 0 bytes.
    if (offset > kMaxOffset - filled) break;
    ssize_t n =
        ::pread(fd_, out.data() + filled, out.size() - filled, static_cast<off_t>(offset + filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(SystemError{errno});
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

}  // namespace skein
