#pragma once
// Creating folders and files that never replace anything and never pass through a link, for
// writing names that come from outside (zip members) into a folder of our own.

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
  Result<void, SystemError> close();

 private:
  friend class OwnFolder;
  explicit NewFile(int fd) : fd_(fd) {}
  Descriptor fd_;
};

// A folder held open by its handle, so that everything made below it stays below it, whatever
// is renamed or linked meanwhile.
class OwnFolder {
 public:
  // The folder itself must not be a link.
  static Result<OwnFolder, SystemError> open(const std::filesystem::path& path);

  // Walks down the components, making each that is missing; an existing folder is entered, but
  // anything else there (a file, a link, even one to a folder) fails with "File exists". `made`,
  // when given, gains the number of components down to each folder this call made.
  Result<OwnFolder, SystemError> make_folders(std::span<const std::string> components,
                                              std::vector<std::size_t>* made = nullptr) const;
  // A new file of this name in the folder; "File exists" when anything is there, a link
  // included, so nothing is replaced and nothing is written through a link.
  Result<NewFile, SystemError> create_file(const std::string& name) const;
  // Removes the file, or the empty folder, that the components lead to below this folder,
  // never going down through a link.
  Result<void, SystemError> remove_below(std::span<const std::string> components,
                                         bool folder) const;

 private:
  explicit OwnFolder(int fd) : fd_(fd) {}
  Descriptor fd_;
};

}  // namespace skein
