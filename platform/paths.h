#pragma once
// Path components as the system defines them. Only "/" separates; repeated and trailing "/"
// and "." components don't count.

#include <optional>
#include <string>
#include <string_view>

namespace skein {

// The last component ("b" for "/a/b/"); none for a root, an empty path or one ending in "..".
std::optional<std::string_view> path_file_name(std::string_view path);

// Whether `path` is `folder` or lies below it, comparing whole components byte for byte.
bool path_lies_under(std::string_view path, std::string_view folder);

// Whether both paths have the same components in the same order, byte for byte.
bool same_path(std::string_view a, std::string_view b);

// The page holds a path only as its text, in which each invalid sequence of a name that isn't
// valid UTF-8 has become U+FFFD. Tells which of the known paths a command's path stands for:
// offer it every known path, then ask for the path.
class PathByText {
 public:
  explicit PathByText(std::string_view asked);
  void offer(std::string_view known);
  // Whether later offers can no longer change the answer: a path of valid UTF-8 without U+FFFD
  // can only stand for itself, and a byte-for-byte match ends the search.
  bool settled() const { return !replaced_ || exact_; }
  // The asked path itself when a known path is the same path byte for byte; else the known
  // path whose text is the same path as the asked text, when exactly one path's is; else the
  // asked path, which then names none.
  const std::string& path() const;

 private:
  std::string asked_;
  bool replaced_ = false;  // the asked text holds U+FFFD, so a text match is possible
  bool exact_ = false;
  bool several_ = false;
  std::optional<std::string> match_;
};

// The extension of a file name: the text after its last ".", present only when that "." is
// not the name's first character ("..": none; "a.": empty; ".pes": none).
std::optional<std::string_view> name_extension(std::string_view name);

// The ASCII-lowered extension of a path's file name when it is valid UTF-8; none when the
// path has no file name or the name has no extension.
std::optional<std::string> lowered_extension(std::string_view path);

}  // namespace skein
