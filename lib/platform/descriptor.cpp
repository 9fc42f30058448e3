#include "platform/descriptor.h"

#include <unistd.h>
#include <cerrno>

namespace skein {

Result<void, SystemError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(SystemError{errno});
    }
    if (n == 0) return fail(SystemError{ENOSPC});
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void, SystemError> close_descriptor(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return fail(SystemError{errno});
  return {};
}

}  // namespace skein
