/*
 * Asks the system for a file's size and write time, and reads a file whole up to a cap. The read
 * sizes its buffer from the file's status, fills it until the file ends or the limit is reached,
 * and trims it to what was read. A small owner closes the descriptor on each way out.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "platform/random_access.h"

namespace skein {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<FileStatus, SystemError> file_status(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(SystemError{errno});
  return FileStatus{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

Result<std::vector<std::uint8_t>, SystemError> read_file_capped(const std::filesystem::path& path,
                                                                std::uint64_t cap) {
  struct stat st {};
  Fd f{TRY(open_regular_file(path, st))};
  // At the largest cap, adding one would wrap to 0 and nothing would be read.
  std::uint64_t limit = cap == UINT64_MAX ? cap : cap + 1;
  std::vector<std::uint8_t> data;
  // Sized from the file system, read straight into place; grows only if the file grew.
  std::uint64_t expected = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) + 1 : 65536;
  // With room under the cap, a 100-byte file gets 101 places, so finding its end needs no growth.
  data.resize(std::min(expected, limit));
  std::size_t filled = 0;
  while (filled < limit) {
    if (filled == data.size())
      data.resize(std::min<std::uint64_t>(limit, std::max<std::uint64_t>(filled * 2, 65536)));
    ssize_t n = ::read(f.fd, data.data() + filled, data.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(SystemError{errno});
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  data.resize(filled);
  return data;
}

}  // namespace skein
