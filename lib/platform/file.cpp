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

ssize_t FileWrites::pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}
int FileWrites::fallocate(int fd, int mode, off_t offset, off_t length) {
  return ::fallocate(fd, mode, offset, length);
}
int FileWrites::ftruncate(int fd, off_t length) {
  return ::ftruncate(fd, length);
}
int FileWrites::fsync(int fd) {
  return ::fsync(fd);
}

namespace {

SystemError last_error() {
  return SystemError{errno};
}

Result<void, SystemError> write_at(FileWrites& calls, int fd, std::span<const std::uint8_t> bytes,
                                   std::uint64_t offset) {
  while (!bytes.empty()) {
    ssize_t n = calls.pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    // A write that takes nothing counts as a full disk, as write_all counts it.
    if (n == 0) return fail(SystemError{ENOSPC});
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<std::vector<std::uint8_t>, SystemError> read_head(int fd, std::size_t size) {
  std::vector<std::uint8_t> out(size);
  out.resize(TRY(read_all_at(fd, 0, out)));
  return out;
}

// The file a name leads to, opened to be written, and whether this call made it.
struct Chosen {
  Descriptor fd;
  bool made = false;
};

Result<Chosen, SystemError> open_chosen(const std::filesystem::path& path) {
  // An existing file is opened to be read too: its bytes are kept until the new ones are in.
  // Whether the file was there is told by who made it, so a failed save removes only its own.
  for (int tries = 0; tries < 2; ++tries) {
    Descriptor existing(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (existing.is_open()) return Chosen{std::move(existing), false};
    if (errno != ENOENT) return fail(last_error());
    // O_CREAT's mode is narrowed by the umask as every program's new files are.
    Descriptor made(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (made.is_open()) return Chosen{std::move(made), true};
    // EEXIST: something took the name meanwhile, or it is a link that leads nowhere.
    if (errno != EEXIST) return fail(last_error());
  }
  return fail(SystemError{EEXIST});
}

// Up to this size an existing file is kept whole in memory while it is rewritten, so that a
// failure at any step gives it all back; past it only the bytes the new ones cover are kept,
// and the file is cut to its new length last.
constexpr std::uint64_t kKeptWhole = 64 * kMiB;

// Rewrites an existing file without ever holding less than its old bytes until the new ones are
// all in. The room is reserved first where the file system can (the old bytes are not touched
// when it can't be had); where it can't reserve (FAT, some network file systems) the new bytes
// past the old end are written first, which claims the same room. A failure after that puts the
// old bytes back and gives the room up again.
Result<void, SystemError> rewrite(FileWrites& calls, int fd, std::span<const std::uint8_t> bytes,
                                  std::uint64_t old_size) {
  const std::uint64_t new_size = bytes.size();
  const std::uint64_t overlap = std::min(old_size, new_size);
  std::vector<std::uint8_t> old =
      TRY(read_head(fd, static_cast<std::size_t>(old_size <= kKeptWhole ? old_size : overlap)));
  if (old.size() < overlap) return fail(SystemError{EAGAIN});  // cut short meanwhile

  auto give_up_room = [&] {
    if (new_size > old_size)
      (void)calls.fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                            static_cast<off_t>(old_size), static_cast<off_t>(new_size - old_size));
  };
  auto restore = [&](SystemError why) -> Failure<SystemError> {
    (void)write_at(calls, fd, old, 0);
    (void)calls.ftruncate(fd, static_cast<off_t>(old_size));
    give_up_room();
    (void)calls.fsync(fd);
    return fail(why);
  };

  std::size_t head = bytes.size();  // what goes over the old bytes
  if (new_size > 0 &&
      calls.fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(new_size)) != 0) {
    SystemError why = last_error();
    if (why.code != EOPNOTSUPP && why.code != ENOSYS) {
      give_up_room();
      return fail(why);
    }
    if (new_size > old_size) {
      auto tail = write_at(calls, fd, bytes.subspan(static_cast<std::size_t>(overlap)), old_size);
      if (!tail) {
        (void)calls.ftruncate(fd, static_cast<off_t>(old_size));
        return tail;
      }
    }
    head = static_cast<std::size_t>(overlap);
  }
  if (auto written = write_at(calls, fd, bytes.first(head), 0); !written)
    return restore(written.error());
  // On the disk before it is told saved: a write-back that fails later could no longer be undone.
  if (calls.fsync(fd) != 0) return restore(last_error());
  if (old_size > new_size) {
    if (calls.ftruncate(fd, static_cast<off_t>(new_size)) != 0) return restore(last_error());
    // Once cut, a file kept only in part can't be put back: the new bytes, whole and on the
    // disk, are what it holds, and the failure is told all the same.
    if (calls.fsync(fd) != 0) {
      SystemError why = last_error();
      if (old.size() < old_size) return fail(why);
      return restore(why);
    }
  }
  return {};
}

Result<void, SystemError> write_new(FileWrites& calls, int fd,
                                    std::span<const std::uint8_t> bytes) {
  TRY(write_at(calls, fd, bytes, 0));
  if (calls.fsync(fd) != 0) return fail(last_error());
  return {};
}

}  // namespace

Result<void, SystemError> write_into_file(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes) {
  FileWrites system;
  return write_into_file(path, bytes, system);
}

Result<void, SystemError> write_into_file(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes, FileWrites& calls) {
  Chosen chosen = TRY(open_chosen(path));
  struct stat st {};
  Result<void, SystemError> written;
  if (::fstat(chosen.fd.get(), &st) != 0)
    written = fail(last_error());
  else if (!S_ISREG(st.st_mode))
    // A device or a pipe keeps nothing to lose.
    written = write_all(chosen.fd.get(), bytes);
  else if (chosen.made)
    written = write_new(calls, chosen.fd.get(), bytes);
  else
    written = rewrite(calls, chosen.fd.get(), bytes, static_cast<std::uint64_t>(st.st_size));
  // Not left to the drop: a failed close may be the only word that the data was lost.
  auto closed = close_descriptor(chosen.fd.release());
  if (chosen.made && (!written || !closed)) ::unlink(path.c_str());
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
