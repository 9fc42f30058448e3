#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <cerrno>

namespace skein {

Result<std::optional<FileLock>, SystemError> try_lock_file(const std::filesystem::path& file) {
  // flock, not fcntl: its lock belongs to this open file alone, so no other code of the process
  // that opens and closes the same file can drop it by accident.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(SystemError{errno});
  FileLock lock(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return fail(SystemError{errno});
  }
  return std::optional<FileLock>(std::move(lock));
}

}  // namespace skein
