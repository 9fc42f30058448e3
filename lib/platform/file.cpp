#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <string>

#include "common/owned.h"
#include "common/sizes.h"
#include "platform/descriptor.h"
#include "platform/random_access.h"

namespace skein {

Result<FileStatus, SystemError> file_status(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(SystemError{errno});
  return FileStatus{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

Result<std::vector<std::uint8_t>, CappedReadError> read_file_within(
    const std::filesystem::path& path, std::uint64_t cap, LastLink link) {
  auto system = [](int code) { return fail(CappedReadError{SystemError{code}}); };
  struct stat st {};
  auto opened = open_regular_file(path, st, link);
  if (!opened) return system(opened.error().code);
  Descriptor file(opened.value());
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > cap) return fail(CappedReadError{std::nullopt, size});
  std::uint64_t limit = cap == UINT64_MAX ? cap : cap + 1;
  std::vector<std::uint8_t> data;
  // Sized from the file system, read straight into place; grows only if the file grew.
  std::uint64_t expected = size > 0 ? size + 1 : 64 * kKiB;
  data.resize(std::min(expected, limit));
  std::size_t filled = 0;
  while (filled < limit) {
    if (filled == data.size())
      data.resize(std::min<std::uint64_t>(limit, std::max<std::uint64_t>(filled * 2, 64 * kKiB)));
    ssize_t n = ::read(file.get(), data.data() + filled, data.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system(errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > cap) {
    std::uint64_t grown = filled;
    if (::fstat(file.get(), &st) == 0)
      grown = std::max(grown, static_cast<std::uint64_t>(st.st_size));
    return fail(CappedReadError{std::nullopt, grown});
  }
  data.resize(filled);
  return data;
}

Result<void, SystemError> write_into_file(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes) {
  // O_TRUNC empties the file the name leads to, so the file keeps its identity; O_CREAT's mode
  // is narrowed by the umask as every program's new files are.
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.is_open()) return fail(SystemError{errno});
  auto written = write_all(file.get(), bytes);
  // Not left to the drop: a failed close may be the only word that the data was lost.
  auto closed = close_descriptor(file.release());
  if (!written) return written;
  return closed;
}

std::size_t remove_old_files(const std::filesystem::path& folder,
                             const std::function<bool(std::string_view name)>& chosen,
                             std::chrono::system_clock::time_point before) {
  Owned<DIR, ::closedir> dir(::opendir(folder.c_str()));
  if (!dir) return 0;
  // The whole listing is read before anything is removed, so removing can't disturb it.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != ".." && chosen(name)) names.emplace_back(name);
  }
  const int at = ::dirfd(dir.get());
  const auto limit =
      std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch());
  std::size_t removed = 0;
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    auto written =
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    if (written >= limit) continue;
    if (::unlinkat(at, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace skein
