/*
 * Creates files and folders without replacing what is already there, and removes them later only
 * if they are still the same ones. OwnFolder holds an open folder and does its work relative to
 * that descriptor, so renaming a folder above it doesn't redirect the work. Each walk steps from
 * descriptor to descriptor, refusing links on the way. A NewFile is written, flushed and closed,
 * and a temporary one is then given its final name by move_into_place. The device and inode pairs
 * recorded at creation are what remove_if_same later compares.
 */
#include "platform/new_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/descriptor.h"
#include "platform/random.h"

namespace skein {

namespace {

constexpr mode_t kFolderMode = 0777;  // narrowed by the umask, as every program's folders are
// With a umask of 022 this becomes 0644, and the folder mode above 0755.
constexpr mode_t kFileMode = 0666;
// Names are drawn again when one is taken: a clash of six random characters is rare enough
// that running out of tries means something else is wrong.
constexpr int kTemporaryTries = 100;

// O_NOFOLLOW guards the last part of `name` alone: links in earlier parts of a longer path are
// still followed. The walks below therefore pass one component at a time.
int open_folder_at(int at, const char* name) {
  return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

Result<FileIdentity, SystemError> identity_of_open(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(SystemError{errno});
  return identity_of(st);
}

// The descriptor's own folder, looked up afresh for each walk so that none is shared.
Result<int, SystemError> duplicate(int fd) {
  // Close-on-exec is set in the same step as the copy, so a program started from another thread
  // can't inherit it in between.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail(SystemError{errno});
  return copy;
}

}  // namespace

FileIdentity identity_of(const struct stat& status) {
  // Both numbers are needed, as inode numbers repeat from one file system to another.
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

Result<TemporaryFile, SystemError> create_temporary_at(int at, std::string_view prefix,
                                                       mode_t mode) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int tries = 0; tries < kTemporaryTries; ++tries) {
    std::array<std::uint8_t, 6> random{};
    if (auto filled = fill_random(random); !filled) return fail(SystemError{filled.error()});
    std::string name(prefix);
    for (std::uint8_t r : random)
      name.push_back(kLetters[r % kLetters.size()]);
    // O_EXCL makes the look and the creation one step: a name already taken, even by a dangling
    // link, fails with EEXIST and another is drawn.
    int fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return TemporaryFile{Descriptor(fd), std::move(name)};
    if (errno != EEXIST) return fail(SystemError{errno});
  }
  return fail(SystemError{EEXIST});
}

bool anything_at(const std::filesystem::path& path) {
  struct stat st {};
  // lstat looks at a link itself, so one pointing nowhere still counts as something there. A
  // failed look of whatever cause gives false.
  return ::lstat(path.c_str(), &st) == 0;
}

Result<std::filesystem::path, SystemError> make_private_folder(const std::filesystem::path& base,
                                                               std::string_view prefix) {
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).native();
  // mkdtemp writes the chosen characters over the six X's in place, so `pattern` holds the real
  // path afterwards. The folder is open to its owner alone.
  if (!::mkdtemp(pattern.data())) return fail(SystemError{errno});
  return std::filesystem::path(pattern);
}

Result<void, SystemError> make_new_folder(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  // The root is its own parent and a bare relative name has an empty one; both end the recursion.
  if (!parent.empty() && parent != path) {
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0) {
      if (errno != ENOENT) return fail(SystemError{errno});
      TRY(make_new_folder(parent));
    } else if (!S_ISDIR(st.st_mode)) {
      return fail(SystemError{ENOTDIR});
    }
  }
  // Missing parents are made, but the last folder must be new: if it exists, this fails with
  // EEXIST.
  if (::mkdir(path.c_str(), kFolderMode) != 0) return fail(SystemError{errno});
  return {};
}

Result<void, SystemError> NewFile::write(std::span<const std::uint8_t> bytes) {
  return write_all(fd_.get(), bytes);
}

Result<void, SystemError> NewFile::flush() {
  if (::fsync(fd_.get()) != 0) return fail(SystemError{errno});
  return {};
}

Result<void, SystemError> NewFile::close() {
  if (!fd_.is_open()) return {};
  // Released before closing, so a second call finds nothing open and succeeds, and the descriptor
  // is never closed twice. The result matters to callers, since some file systems report a failed
  // write only here.
  return close_descriptor(fd_.release());
}

Result<OwnFolder, SystemError> OwnFolder::adopt(int fd) {
  // Takes ownership at once, so the descriptor is closed if its identity can't be read.
  Descriptor held(fd);
  FileIdentity identity = TRY(identity_of_open(fd));
  return OwnFolder(held.release(), identity);
}

Result<OwnFolder, SystemError> OwnFolder::open(const std::filesystem::path& path) {
  int fd = open_folder_at(AT_FDCWD, path.c_str());
  if (fd < 0) return fail(SystemError{errno});
  return adopt(fd);
}

Result<OwnFolder, SystemError> OwnFolder::parent() const {
  int fd = open_folder_at(fd_.get(), "..");
  if (fd < 0) return fail(SystemError{errno});
  return adopt(fd);
}

Result<OwnFolder, SystemError> OwnFolder::make_folders(std::span<const std::string> components,
                                                       std::vector<MadeFolder>* made) const {
  // A copy of the descriptor, because `current` is replaced at each step while this folder stays
  // open. It is the same folder, so the identity carries over.
  OwnFolder current(TRY(duplicate(fd_.get())), identity_);
  for (std::size_t depth = 1; depth <= components.size(); ++depth) {
    const std::string& name = components[depth - 1];
    // A folder that already exists is walked into like a new one; `making` remembers which it was.
    const bool making = ::mkdirat(current.fd_.get(), name.c_str(), kFolderMode) == 0;
    if (!making && errno != EEXIST) return fail(SystemError{errno});
    int next = open_folder_at(current.fd_.get(), name.c_str());
    if (next < 0) {
      // A link or a file took the folder's place: the folder can't be made there.
      if (errno == ELOOP || errno == ENOTDIR) return fail(SystemError{EEXIST});
      return fail(SystemError{errno});
    }
    current = TRY(adopt(next));
    // Depth counts from 1. For a/b/c where a exists, `made` gets depths 2 and 3. Entries are added
    // as the walk goes, so after a later failure the caller still has those recorded so far.
    if (making && made) made->push_back({depth, current.identity_});
  }
  return current;
}

Result<NewFile, SystemError> OwnFolder::create_file(const std::string& name) const {
  int fd = ::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    kFileMode);
  if (fd < 0) return fail(SystemError{errno});
  Descriptor held(fd);
  FileIdentity identity = TRY(identity_of_open(fd));
  return NewFile(held.release(), name, identity);
}

Result<NewFile, SystemError> OwnFolder::create_temporary(std::string_view prefix) const {
  TemporaryFile made = TRY(create_temporary_at(fd_.get(), prefix, kFileMode));
  auto identity = identity_of_open(made.fd.get());
  if (!identity) {
    ::unlinkat(fd_.get(), made.name.c_str(), 0);
    // The file is removed first, because the caller never learns its drawn name and couldn't do so
    // itself.
    return fail(identity.error());
  }
  return NewFile(made.fd.release(), std::move(made.name), *identity);
}

bool OwnFolder::holds(const std::string& name) const {
  struct stat st {};
  return ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<void, SystemError> OwnFolder::move_into_place(const std::string& from,
                                                     const std::string& to) const {
  const int at = fd_.get();
  // Fails with EEXIST when `to` is taken, so an existing file is never replaced.
  if (::renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // A file system that can't rename on that condition (some network and user-space ones) still
  // makes a second name only where none is, and the temporary one then goes.
  if (errno != EINVAL && errno != ENOSYS) return fail(SystemError{errno});
  // linkat also refuses a taken name. For a moment the file has both names; once the second exists
  // the move counts as done, even if removing the first fails.
  if (::linkat(at, from.c_str(), at, to.c_str(), 0) != 0) return fail(SystemError{errno});
  (void)::unlinkat(at, from.c_str(), 0);
  return {};
}

Result<bool, SystemError> OwnFolder::remove_if_same(std::span<const std::string> components,
                                                    FileIdentity made, bool folder) const {
  // Guards the size() - 1 below, which would wrap around on an empty list.
  if (components.empty()) return fail(SystemError{EINVAL});
  OwnFolder parent(TRY(duplicate(fd_.get())), identity_);
  for (const std::string& name : components.first(components.size() - 1)) {
    int next = open_folder_at(parent.fd_.get(), name.c_str());
    // A folder on the way that is gone, or is a link now, holds nothing of ours to reach.
    if (next < 0) {
      if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return false;
      return fail(SystemError{errno});
    }
    parent = TRY(adopt(next));
  }
  const char* leaf = components.back().c_str();
  struct stat st {};
  if (::fstatat(parent.fd_.get(), leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return fail(SystemError{errno});
  }
  // False means that what is there now isn't what was made. The kind is compared too, as a file
  // system may give a removed folder's inode number to a new file.
  if (identity_of(st) != made || S_ISDIR(st.st_mode) != folder) return false;
  // A folder must be empty to go, so nested ones have to be removed deepest first; one that still
  // holds something comes back as an error, not as false.
  if (::unlinkat(parent.fd_.get(), leaf, folder ? AT_REMOVEDIR : 0) != 0)
    return fail(SystemError{errno});
  return true;
}

}  // namespace skein
