/*
 * Repeats write and pread until the whole buffer is moved, since one call may move only part of it
 * or be interrupted by a signal.
 */
#include "platform/descriptor.h"

#include <unistd.h>
#include <cerrno>
#include <limits>

namespace skein {

Result<void, SystemError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(SystemError{errno});
    }
    if (n == 0) return fail(SystemError{ENOSPC});
    // After a short write, say 4 of 10 bytes, the next pass offers the remaining 6.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::size_t, SystemError> read_all_at(int fd, std::uint64_t offset,
                                             std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  while (filled < out.size()) {
    // Compared by subtraction, since offset + filled could wrap; from kMaxOffset itself one byte
    // may be read, then filled = 1 ends the loop.
    if (offset > kMaxOffset - filled) break;
    ssize_t n =
        ::pread(fd, out.data() + filled, out.size() - filled, static_cast<off_t>(offset + filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(SystemError{errno});
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

Result<void, SystemError> close_descriptor(int fd) {
  // An interrupted close counts as success, unlike any other error.
  if (::close(fd) != 0 && errno != EINTR) return fail(SystemError{errno});
  return {};
}

}  // namespace skein
