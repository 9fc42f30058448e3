#pragma once
// Path components as the system defines them. Only "/" separates; repeated and trailing "/"
// and "." components don't count.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skein {

// The path as text, for JSON, logs and the page: its bytes as UTF-8, each maximal invalid
// sequence replaced by U+FFFD. Deterministic, since it feeds cache keys.
std::string path_text(const std::filesystem::path& path);

// The last component ("b" for "/a/b/"); none for a root, an empty path or one ending in "..".
std::optional<std::string_view> path_file_name(std::string_view path);
// The same as text; none when there is no last component.
std::optional<std::string> file_name_text(const std::filesystem::path& path);

// The folder a path lies in: "/a" for "/a/b/" and "/a/b/."; "/" for "/a"; "" (the current
// folder) for a bare name; none for a root or an empty path.
std::optional<std::string_view> path_parent(std::string_view path);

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

// A file name cut at a ".", by two rules that differ where the name's last "." is its first
// character; each caller wants its own on purpose:
// - file_extension: the text after the last ".", present only when that "." doesn't begin the
//   name ("a.": empty; ".pes" and "..": none); file_stem: the name without that "." and
//   extension (".pes" and "plain" stay whole). A file's kind for the walk, the scan, zips and
//   pictures; the name of a picture, of a zip's records and of the folder a zip unpacks into.
// - before_last_dot and after_last_dot: the name cut at its last ".", wherever it stands
//   (".svg": "" and "svg"); a name without one is whole on both sides. The view groups loose
//   files of one design by the first; the hand-off's file type is the second.
// A zip member's name has a rule of its own: lower_extension (archive/zip.h).
std::optional<std::string_view> file_extension(std::string_view name);
std::string_view file_stem(std::string_view name);
std::string_view before_last_dot(std::string_view name);
std::string_view after_last_dot(std::string_view name);

// A file name's file_stem as text: the name of a picture.
std::string file_stem_text(std::string_view name);
// The file_stem of a path's file name as text; none when the path has no file name. A zip's
// records and the folder it unpacks into are named by it.
std::optional<std::string> path_stem_text(std::string_view path);

// The ASCII-lowered file_extension of a path's file name (a bare file name is its own) when it
// is valid UTF-8; none when it has none or the path has no file name.
std::optional<std::string> lowered_file_extension(std::string_view path);

}  // namespace skein
