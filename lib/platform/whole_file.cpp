#include "platform/whole_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "platform/descriptor.h"

namespace skein {

// The form temp_template gives (mkostemp fills the six places with ASCII letters and digits).
std::optional<std::string_view> whole_file_target(std::string_view name) {
  constexpr std::size_t kRandom = 6;
  if (name.size() < 1 + 1 + 1 + kRandom || name.front() != '.') return std::nullopt;
  std::string_view random = name.substr(name.size() - kRandom);
  bool letters = std::all_of(random.begin(), random.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
  if (!letters || name[name.size() - kRandom - 1] != '.') return std::nullopt;
  return name.substr(1, name.size() - kRandom - 2);
}

namespace {

// Owns the temporary file until it has been renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string name)
      : name_(std::move(name)), fd_(::mkostemp(name_.data(), O_CLOEXEC)), created_(fd_.is_open()) {}
  ~TempFile() {
    // Closed before its name goes: nothing is left open on a file no name leads to.
    fd_.reset();
    if (created_ && !renamed_) ::unlink(name_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool opened() const { return fd_.is_open(); }
  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }

  // Reports the error a late write-back may give.
  Result<void, SystemError> close() { return close_descriptor(fd_.release()); }
  void mark_renamed() { renamed_ = true; }

 private:
  std::string name_;
  Descriptor fd_;  // after the name, which it is made from
  bool created_ = false;
  bool renamed_ = false;
};

std::string temp_template(const std::filesystem::path& file) {
  std::string dir = file.parent_path().native();
  std::string name = file.filename().native();
  std::string out;
  if (!dir.empty()) {
    out = dir;
    if (out.back() != '/') out += '/';
  }
  // Hidden, and named after the file it will become, so a leftover is easy to place.
  out += '.';
  out += name;
  out += ".XXXXXX";
  return out;
}

}  // namespace

Result<void, SystemError> write_file_whole(const std::filesystem::path& file,
                                           std::string_view bytes, Flush flush) {
  TempFile temp(temp_template(file));
  if (!temp.opened()) return fail(SystemError{errno});
  TRY(write_all(temp.fd(),
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  if (flush == Flush::BeforeRename && ::fsync(temp.fd()) != 0) return fail(SystemError{errno});
  TRY(temp.close());
  if (::rename(temp.name().c_str(), file.c_str()) != 0) return fail(SystemError{errno});
  temp.mark_renamed();
  return {};
}

Result<void, SystemError> flush_file_system(const std::filesystem::path& inside) {
  Descriptor folder(::open(inside.c_str(), O_RDONLY | O_CLOEXEC));
  if (!folder.is_open()) return fail(SystemError{errno});
  if (::syncfs(folder.get()) != 0) return fail(SystemError{errno});
  return {};
}

}  // namespace skein
