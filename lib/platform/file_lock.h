#pragma once
// An advisory lock on a file that says which program owns the folder the file lies in.

#include <filesystem>
#include <optional>

#include "common/result.h"
#include "platform/descriptor.h"
#include "platform/errors.h"

namespace skein {

// Held while this lives. The kernel lets the lock go when the process ends, however it ends, so
// a program that crashed leaves nothing that blocks the next; programs started from this one
// don't inherit it.
class FileLock {
 private:
  friend Result<std::optional<FileLock>, SystemError> try_lock_file(
      const std::filesystem::path& file);
  explicit FileLock(int fd) : fd_(fd) {}
  Descriptor fd_;
};

// The lock on `file`, which is made empty when missing and never written to; none when another
// process holds it. Waits for nothing.
Result<std::optional<FileLock>, SystemError> try_lock_file(const std::filesystem::path& file);

}  // namespace skein
