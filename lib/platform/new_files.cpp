#include "platform/new_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/descriptor.h"

namespace skein {

namespace {

constexpr mode_t kFolderMode = 0777;  // narrowed by the umask, as every program's folders are
constexpr mode_t kFileMode = 0666;

int open_folder_at(int at, const char* name) {
  return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

bool anything_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<std::filesystem::path, SystemError> make_private_folder(const std::filesystem::path& base,
                                                               std::string_view prefix) {
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).native();
  if (!::mkdtemp(pattern.data())) return fail(SystemError{errno});
  return std::filesystem::path(pattern);
}

Result<void, SystemError> make_new_folder(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0) {
      if (errno != ENOENT) return fail(SystemError{errno});
      TRY(make_new_folder(parent));
    } else if (!S_ISDIR(st.st_mode)) {
      return fail(SystemError{ENOTDIR});
    }
  }
  if (::mkdir(path.c_str(), kFolderMode) != 0) return fail(SystemError{errno});
  return {};
}

Result<void, SystemError> NewFile::write(std::span<const std::uint8_t> bytes) {
  return write_all(fd_.get(), bytes);
}

Result<void, SystemError> NewFile::close() {
  if (!fd_.is_open()) return {};
  return close_descriptor(fd_.release());
}

Result<OwnFolder, SystemError> OwnFolder::open(const std::filesystem::path& path) {
  int fd = open_folder_at(AT_FDCWD, path.c_str());
  if (fd < 0) return fail(SystemError{errno});
  return OwnFolder(fd);
}

Result<OwnFolder, SystemError> OwnFolder::make_folders(std::span<const std::string> components,
                                                       std::vector<std::size_t>* made) const {
  int at = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (at < 0) return fail(SystemError{errno});
  OwnFolder current(at);
  for (std::size_t depth = 1; depth <= components.size(); ++depth) {
    const std::string& name = components[depth - 1];
    if (::mkdirat(current.fd_.get(), name.c_str(), kFolderMode) == 0) {
      if (made) made->push_back(depth);
    } else if (errno != EEXIST) {
      return fail(SystemError{errno});
    }
    int next = open_folder_at(current.fd_.get(), name.c_str());
    if (next < 0) {
      // A link or a file took the folder's place: the folder can't be made there.
      if (errno == ELOOP || errno == ENOTDIR) return fail(SystemError{EEXIST});
      return fail(SystemError{errno});
    }
    current = OwnFolder(next);
  }
  return current;
}

Result<NewFile, SystemError> OwnFolder::create_file(const std::string& name) const {
  int fd = ::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    kFileMode);
  if (fd < 0) return fail(SystemError{errno});
  return NewFile(fd);
}

Result<void, SystemError> OwnFolder::remove_below(std::span<const std::string> components,
                                                  bool folder) const {
  if (components.empty()) return fail(SystemError{EINVAL});
  int at = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (at < 0) return fail(SystemError{errno});
  OwnFolder parent(at);
  for (const std::string& name : components.first(components.size() - 1)) {
    int next = open_folder_at(parent.fd_.get(), name.c_str());
    if (next < 0) return fail(SystemError{errno});
    parent = OwnFolder(next);
  }
  if (::unlinkat(parent.fd_.get(), components.back().c_str(), folder ? AT_REMOVEDIR : 0) != 0)
    return fail(SystemError{errno});
  return {};
}

}  // namespace skein
