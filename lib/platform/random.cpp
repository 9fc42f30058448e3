/*
 * Fills a buffer from getrandom in a loop, since one call may deliver fewer bytes than asked or be
 * interrupted by a signal.
 */
#include "platform/random.h"

#include <sys/random.h>
#include <cerrno>

namespace skein {

Result<void, int> fill_random(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace skein
