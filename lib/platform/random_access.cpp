/*
 * Opens a file without blocking, judges its type on the open descriptor, and gives back an
 * ordinary blocking descriptor, which RandomAccessFile keeps for reads at given offsets. Because
 * the descriptor is examined and not the path, a name that changes hands after the open can't
 * alter the verdict.
 */
#include "platform/random_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>

namespace skein {

Result<int, SystemError> open_regular_file(const std::filesystem::path& path, struct stat& status,
                                           LastLink link) {
  const int no_follow = link == LastLink::Refuse ? O_NOFOLLOW : 0;
  // O_NONBLOCK is wanted for the open alone and is cleared below once the file proves regular.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | no_follow));
  // A socket, or a device with nothing behind it, can't be opened at all.
  if (!file.is_open()) return fail(SystemError{errno == ENXIO ? kNotARegularFile : errno});
  const int fd = file.get();
  int refusal = 0;
  if (::fstat(fd, &status) != 0)
    refusal = errno;
  else if (S_ISDIR(status.st_mode))
    refusal = EISDIR;
  else if (!S_ISREG(status.st_mode))
    refusal = kNotARegularFile;
  else if (int flags = ::fcntl(fd, F_GETFL);
           flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    refusal = errno;
  if (refusal != 0) return fail(SystemError{refusal});
  return file.release();
}

Result<RandomAccessFile, SystemError> RandomAccessFile::open(const std::filesystem::path& path) {
  struct stat st {};
  int fd = TRY(open_regular_file(path, st));
  // The size comes from the fstat made during the open, so it belongs to this very descriptor.
  return RandomAccessFile(fd, static_cast<std::uint64_t>(st.st_size));
}

Result<std::size_t, SystemError> RandomAccessFile::read_at(std::uint64_t offset,
                                                           std::span<std::uint8_t> out) const {
  return read_all_at(fd_.get(), offset, out);
}

}  // namespace skein
