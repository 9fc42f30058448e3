#pragma once
// Reading files whole, within a cap, so that a growing or huge file can't exhaust memory;
// writing into a file the user chose; clearing old files out of a folder of the program's.

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/errors.h"
#include "platform/random_access.h"

namespace skein {

// What the file system tells of a file, links followed.
struct FileStatus {
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;      // last write, seconds since 1970
  std::int64_t modified_nanoseconds = 0;  // 0 to 999,999,999
};

Result<FileStatus, SystemError> file_status(const std::filesystem::path& path);

// Why a file was not read within its cap: the system's error, or none when the file holds more
// than the cap; `size` is then the most it was seen to hold.
struct CappedReadError {
  std::optional<SystemError> system;
  std::uint64_t size = 0;
  bool too_large() const { return !system; }
};

// The whole file when it holds at most `cap` bytes (UINT64_MAX: any size). A file larger than
// the cap by the size the file system gives is not read; one that grows past it while read
// costs at most cap + 1 bytes, and its size is the larger of that and its size afterwards.
Result<std::vector<std::uint8_t>, CappedReadError> read_file_within(
    const std::filesystem::path& path, std::uint64_t cap, LastLink link = LastLink::Follow);

// Why write_into_file refuses what is at the path: a pipe, a device or a socket, which holds no
// file to keep (a folder is refused with EISDIR). A save onto a pipe with no reader would wait
// for one for good.
inline constexpr int kNotAFileToSaveInto = ENOTSUP;

// The calls that write into a file the user chose, each answering as the system call of its
// name does (-1 and errno on a failure). The program uses the system's; tests put in their own
// to make any one of them fail.
class FileWrites {
 public:
  virtual ~FileWrites() = default;
  virtual ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset);
  virtual int fallocate(int fd, int mode, off_t offset, off_t length);
  virtual int ftruncate(int fd, off_t length);
  virtual int fsync(int fd);
  virtual int fchown(int fd, uid_t owner, gid_t group);
  virtual int fchmod(int fd, mode_t mode);
  virtual int renameat(int from_folder, const char* from, int to_folder, const char* to);
};

// Writes the bytes into the file at the path, as the user expects of a file they chose: its
// mode, its owner, a link to it and its other names are kept, and a crash, a failure or another
// save at the same moment leaves it holding its old bytes or the new ones, whole.
// - An existing file with one name (or the file a link leads to; the link stays a link) is
//   replaced as the desktop's file library replaces one: a new file beside it, under a hidden
//   name, is written, flushed, given the old mode and owner and renamed over it, and the folder
//   is flushed. A failure before the rename removes the new file.
// - A file with other names, or one whose mode or owner can't be given to a new file, or in a
//   folder that takes no new file, is rewritten in place: the room for the new bytes is had
//   before the old ones are touched, and one that fails part way is given its old bytes back.
//   A file of over 64 MiB that the new bytes leave shorter keeps only the part they cover: once
//   it has been cut to its new length, a failure leaves the new bytes in it, whole.
// - A new file is created with the mode the umask leaves, and removed again on a failure.
// A file the user may write but not read is refused, since its old bytes couldn't be kept, and
// so is a link that leads nowhere, a folder and anything else that is not a regular file
// (kNotAFileToSaveInto), at once and without a wait. Saves in the program take turns.
Result<void, SystemError> write_into_file(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes);
Result<void, SystemError> write_into_file(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes, FileWrites& calls);

// Removes each plain file directly in `folder` that `chosen` picks by name and that was last
// written before `before`; folders, links and whatever can't be looked up are left. The number
// of files removed; a folder that can't be read removes nothing.
std::size_t remove_old_files(const std::filesystem::path& folder,
                             const std::function<bool(std::string_view name)>& chosen,
                             std::chrono::system_clock::time_point before);

}  // namespace skein
