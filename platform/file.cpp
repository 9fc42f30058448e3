#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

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

Result<std::vector<std::uint8_t>, CappedReadError> read_file_within(
    const std::filesystem::path& path, std::uint64_t cap) {
  auto system = [](int code) { return fail(CappedReadError{SystemError{code}}); };
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return system(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return system(errno);
  if (S_ISDIR(st.st_mode)) return system(EISDIR);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > cap) return fail(CappedReadError{std::nullopt, size});
  std::uint64_t limit = cap == UINT64_MAX ? cap : cap + 1;
  std::vector<std::uint8_t> data;
  // Sized from the file system, read straight into place; grows only if the file grew.
  std::uint64_t expected = size > 0 ? size + 1 : 65536;
  data.resize(std::min(expected, limit));
  std::size_t filled = 0;
  while (filled < limit) {
    if (filled == data.size())
      data.resize(std::min<std::uint64_t>(limit, std::max<std::uint64_t>(filled * 2, 65536)));
    ssize_t n = ::read(f.fd, data.data() + filled, data.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system(errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > cap) {
    std::uint64_t grown = filled;
    if (::fstat(f.fd, &st) == 0) grown = std::max(grown, static_cast<std::uint64_t>(st.st_size));
    return fail(CappedReadError{std::nullopt, grown});
  }
  data.resize(filled);
  return data;
}

}  // namespace skein
