#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "common/owned.h"
#include "common/sizes.h"
#include "platform/descriptor.h"
#include "platform/new_files.h"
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
int FileWrites::fchown(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group);
}
int FileWrites::fchmod(int fd, mode_t mode) {
  return ::fchmod(fd, mode);
}
int FileWrites::renameat(int from_folder, const char* from, int to_folder, const char* to) {
  return ::renameat(from_folder, from, to_folder, to);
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

SystemError refusal_of(const struct stat& status) {
  return SystemError{S_ISDIR(status.st_mode) ? EISDIR : kNotAFileToSaveInto};
}

// The file a name leads to, opened to be written, what it was when opened, and whether this
// call made it.
struct Chosen {
  Descriptor fd;
  struct stat status {};
  bool made = false;
};

Result<Chosen, SystemError> open_chosen(const std::filesystem::path& path) {
  // An existing file is opened to be read too: its bytes are kept until the new ones are in.
  // Whether the file was there is told by who made it, so a failed save removes only its own.
  for (int tries = 0; tries < 2; ++tries) {
    Chosen chosen;
    if (::stat(path.c_str(), &chosen.status) == 0) {
      // Looked at first, so a device is never opened; and opened without a wait, so a pipe put
      // there since can't hold the save until something reads it.
      if (!S_ISREG(chosen.status.st_mode)) return fail(refusal_of(chosen.status));
      chosen.fd = Descriptor(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
      if (!chosen.fd.is_open()) {
        if (errno == ENOENT) continue;
        // A socket, or a device with nothing behind it, put there since.
        if (errno == ENXIO) return fail(SystemError{kNotAFileToSaveInto});
        return fail(last_error());
      }
      if (::fstat(chosen.fd.get(), &chosen.status) != 0) return fail(last_error());
      if (!S_ISREG(chosen.status.st_mode)) return fail(refusal_of(chosen.status));
      if (int flags = ::fcntl(chosen.fd.get(), F_GETFL);
          flags < 0 || ::fcntl(chosen.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(last_error());
      return chosen;
    }
    if (errno != ENOENT) return fail(last_error());
    // O_CREAT's mode is narrowed by the umask as every program's new files are.
    chosen.fd = Descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (chosen.fd.is_open()) {
      chosen.made = true;
      return chosen;
    }
    // EEXIST: something took the name meanwhile, or it is a link that leads nowhere.
    if (errno != EEXIST) return fail(last_error());
  }
  return fail(SystemError{EEXIST});
}

// Failures that say a new file can't stand in for the old one in its folder, rather than that
// the save can't be made: a folder the user may not write, an owner only the system may give, a
// file system that keeps no owner or mode. The file is then rewritten in place, as one with
// other names is. A disk too full for the new file is not among them: a save in place there
// would be cut by a crash, and a failed save leaves the old picture whole.
bool calls_for_in_place(int code) {
  return code == EACCES || code == EPERM || code == EROFS || code == ENOTSUP;
}

// The new file beside the chosen one, removed unless it took the chosen one's name.
class Beside {
 public:
  Beside(int folder, TemporaryFile made) : folder_(folder), made_(std::move(made)) {}
  ~Beside() {
    made_.fd.reset();
    if (!renamed_) ::unlinkat(folder_, made_.name.c_str(), 0);
  }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  int fd() const { return made_.fd.get(); }
  const char* name() const { return made_.name.c_str(); }
  Result<void, SystemError> close() { return close_descriptor(made_.fd.release()); }
  void mark_renamed() { renamed_ = true; }

 private:
  int folder_;
  TemporaryFile made_;
  bool renamed_ = false;
};

// Hidden, and named after the file it is to become as the program's own files are, cut short
// where the name would pass the longest a name may be.
std::string beside_prefix(const std::string& name) {
  constexpr std::size_t kLongestName = 255;
  constexpr std::size_t kAround = 1 + 1 + 6;  // the leading and the second dot, six random
  std::string prefix = ".";
  prefix.append(name, 0, kLongestName - kAround);
  prefix.push_back('.');
  return prefix;
}

enum class Replaced { Done, InPlace };

// Replaces the chosen file, which has one name, by a new one written beside it; or does nothing
// and answers InPlace where a new file can't stand in for it. `old` is the file as opened.
Result<Replaced, SystemError> replace(FileWrites& calls, const std::filesystem::path& path,
                                      const struct stat& old, std::span<const std::uint8_t> bytes) {
  auto in_place_or = [](SystemError why) -> Result<Replaced, SystemError> {
    if (calls_for_in_place(why.code)) return Replaced::InPlace;
    return fail(why);
  };
  // The file a link leads to is replaced in its own folder, and the link stays as it is.
  Owned<char, ::free> real(::realpath(path.c_str(), nullptr));
  if (!real) return in_place_or(last_error());
  const std::filesystem::path file(real.get());
  const std::string name = file.filename().native();
  Descriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return in_place_or(last_error());
  // The name must still lead to the file opened, or the rename would replace another one.
  struct stat named {};
  if (::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != old.st_dev || named.st_ino != old.st_ino)
    return Replaced::InPlace;

  auto made = create_temporary_at(folder.get(), beside_prefix(name), 0600);
  if (!made) return in_place_or(made.error());
  Beside beside(folder.get(), std::move(*made));
  struct stat mine {};
  if (::fstat(beside.fd(), &mine) != 0) return fail(last_error());
  // The owner first: a change of owner clears the set-id bits the mode then gives back.
  if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
      calls.fchown(beside.fd(), old.st_uid, old.st_gid) != 0)
    return in_place_or(last_error());
  if (calls.fchmod(beside.fd(), old.st_mode & 07777) != 0) return in_place_or(last_error());
  TRY(write_at(calls, beside.fd(), bytes, 0));
  if (calls.fsync(beside.fd()) != 0) return fail(last_error());
  TRY(beside.close());
  // A folder whose sticky bit keeps others' files from being replaced refuses the rename alone.
  if (calls.renameat(folder.get(), beside.name(), folder.get(), name.c_str()) != 0)
    return in_place_or(last_error());
  beside.mark_renamed();
  // The new name on the disk too, or a crash could bring the old file back. Some file systems
  // can't flush a folder (EINVAL); their renames are as durable as they get.
  if (calls.fsync(folder.get()) != 0 && errno != EINVAL) return fail(last_error());
  return Replaced::Done;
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
  // Two saves into one file at once would mix their bytes in a file rewritten in place, and
  // each could take the other's file for the old one; one at a time, each leaves a whole file.
  static std::mutex saves;
  std::lock_guard<std::mutex> one_at_a_time(saves);
  Chosen chosen = TRY(open_chosen(path));
  const int fd = chosen.fd.get();
  const auto old_size = static_cast<std::uint64_t>(chosen.status.st_size);
  Result<void, SystemError> written;
  if (chosen.made) {
    written = write_new(calls, fd, bytes);
  } else if (chosen.status.st_nlink != 1) {
    // Its other names must see the new bytes: only the file itself can take them.
    written = rewrite(calls, fd, bytes, old_size);
  } else if (auto replaced = replace(calls, path, chosen.status, bytes); !replaced) {
    written = fail(replaced.error());
  } else if (*replaced == Replaced::InPlace) {
    written = rewrite(calls, fd, bytes, old_size);
  }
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
