#pragma once
// Creating folders and files that never replace anything and never pass through a link, for
// writing names that come from outside (zip members) into a folder of our own.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/descriptor.h"
#include "platform/errors.h"

namespace skein {

// What a file or folder is, whatever name leads to it now: the same device and inode is the same
// object, so what was made can be told from what another program put under its name since.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
FileIdentity identity_of(const struct stat& status);

// A new file in the folder `at` under a name of its own: `prefix` and six random letters or
// digits, made with O_EXCL and never through a link. The descriptor is open for writing.
struct TemporaryFile {
  Descriptor fd;
  std::string name;
};
Result<TemporaryFile, SystemError> create_temporary_at(int at, std::string_view prefix,
                                                       mode_t mode);

// Whether anything at all is at the path, a link that points nowhere included.
bool anything_at(const std::filesystem::path& path);

// Makes the missing parents of `path` (followed where they are links: they are the user's own
// folders) and then `path` itself, which must not exist yet.
Result<void, SystemError> make_new_folder(const std::filesystem::path& path);

// A new folder that only this user may enter, named `prefix` and six random characters, in
// `base`; nothing else can be waiting under the name.
Result<std::filesystem::path, SystemError> make_private_folder(const std::filesystem::path& base,
                                                               std::string_view prefix);

// A file made here and open for writing. Closing reports what the system held back.
class NewFile {
 public:
  // All of `bytes`, or the failure.
  Result<void, SystemError> write(std::span<const std::uint8_t> bytes);
  // On the disk, so that a crash of the machine can't leave it cut once it has its name.
  Result<void, SystemError> flush();
  Result<void, SystemError> close();
  // Its name in its folder when it was made.
  const std::string& name() const { return name_; }
  FileIdentity identity() const { return identity_; }

 private:
  friend class OwnFolder;
  NewFile(int fd, std::string name, FileIdentity identity)
      : fd_(fd), name_(std::move(name)), identity_(identity) {}
  Descriptor fd_;
  std::string name_;
  FileIdentity identity_;
};

// A folder that make_folders made: the number of components down to it, and what it is.
struct MadeFolder {
  std::size_t depth = 0;
  FileIdentity identity;
};

// A folder held open by its handle, so that everything made below it stays below it, whatever
// is renamed or linked meanwhile.
class OwnFolder {
 public:
  // The folder itself must not be a link.
  static Result<OwnFolder, SystemError> open(const std::filesystem::path& path);

  FileIdentity identity() const { return identity_; }
  // The folder this one is in now, wherever it has been moved.
  Result<OwnFolder, SystemError> parent() const;

  // Walks down the components, making each that is missing; an existing folder is entered, but
  // anything else there (a file, a link, even one to a folder) fails with "File exists". `made`,
  // when given, gains each folder this call made.
  Result<OwnFolder, SystemError> make_folders(std::span<const std::string> components,
                                              std::vector<MadeFolder>* made = nullptr) const;
  // A new file of this name in the folder; "File exists" when anything is there, a link
  // included, so nothing is replaced and nothing is written through a link.
  Result<NewFile, SystemError> create_file(const std::string& name) const;
  // A new file under a temporary name (create_temporary_at), to be given its own name by
  // move_into_place once it is whole.
  Result<NewFile, SystemError> create_temporary(std::string_view prefix) const;
  // Whether anything at all, a link included, is at the name in this folder.
  bool holds(const std::string& name) const;
  // Gives the file `from` of this folder the name `to` in one step, never over anything: "File
  // exists" when anything is at `to`, and `from` then keeps its name.
  Result<void, SystemError> move_into_place(const std::string& from, const std::string& to) const;
  // Removes the file, or the empty folder, that the components lead to below this folder when it
  // is still `made` (the same device and inode), never going down through a link. False, and
  // nothing touched, when the name leads to something else now or to nothing.
  Result<bool, SystemError> remove_if_same(std::span<const std::string> components,
                                           FileIdentity made, bool folder) const;

 private:
  OwnFolder(int fd, FileIdentity identity) : fd_(fd), identity_(identity) {}
  static Result<OwnFolder, SystemError> adopt(int fd);
  Descriptor fd_;
  FileIdentity identity_;
};

}  // namespace skein
