/*
 * Splits paths at "/" as plain bytes, without asking the file system, to find names and extensions
 * and to compare paths. Both comparisons first require the two paths to be absolute or relative
 * alike, then take components from each side in step, so "/a//b/." equals "/a/b". PathByText
 * builds on that comparison: it takes known paths one at a time and keeps the state its answer is
 * chosen from.
 */
#include "platform/paths.h"

#include "engine/src/common/text.h"

namespace skein {

std::optional<std::string_view> path_file_name(std::string_view path) {
  while (!path.empty()) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
      --end;
    if (end == 0) return std::nullopt;
    std::size_t start = path.rfind('/', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view name = path.substr(start, end - start);
    if (name == "..") return std::nullopt;
    if (name != ".") return name;
    // "/a/./" gives "." first, then goes on with "/a/" and finds "a".
    path = path.substr(0, start);
  }
  return std::nullopt;
}

namespace {

// The next component that counts: empty ones and "." are passed over.
std::string_view next_component(std::string_view& rest) {
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (!part.empty() && part != ".") return part;
  }
  return {};
}

}  // namespace

bool path_lies_under(std::string_view path, std::string_view folder) {
  // A relative path never lies under an absolute folder, nor the other way round.
  bool path_absolute = !path.empty() && path.front() == '/';
  bool folder_absolute = !folder.empty() && folder.front() == '/';
  if (path_absolute != folder_absolute) return false;
  for (;;) {
    std::string_view want = next_component(folder);
    // The folder ran out first. "/a/bc" fails against "/a/b" before this, since "bc" isn't "b".
    if (want.empty()) return true;
    if (next_component(path) != want) return false;
  }
}

bool same_path(std::string_view a, std::string_view b) {
  bool a_absolute = !a.empty() && a.front() == '/';
  bool b_absolute = !b.empty() && b.front() == '/';
  if (a_absolute != b_absolute) return false;
  for (;;) {
    std::string_view from_a = next_component(a);
    std::string_view from_b = next_component(b);
    if (from_a != from_b) return false;
    if (from_a.empty()) return true;
  }
}

// The bytes searched for are U+FFFD in UTF-8.
PathByText::PathByText(std::string_view asked)
    : asked_(asked), replaced_(asked.find("\xEF\xBF\xBD") != std::string_view::npos) {}

void PathByText::offer(std::string_view known) {
  if (settled()) return;
  if (same_path(known, asked_)) {
    exact_ = true;
    return;
  }
  // A path of valid UTF-8 is its own text, and was compared just now.
  if (!replaced_ || is_valid_utf8(known) || !same_path(decode_lossy(known), asked_)) return;
  // Only a different path makes the answer ambiguous: the same one offered again, or spelt "a//b"
  // for "a/b", changes nothing.
  if (!match_)
    match_.emplace(known);
  else if (!same_path(*match_, known))
    several_ = true;
}

const std::string& PathByText::path() const {
  return exact_ || several_ || !match_ ? asked_ : *match_;
}

std::optional<std::string_view> name_extension(std::string_view name) {
  // The last dot of ".." is at index 1, so without this check it would count as an empty
  // extension.
  if (name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string> lowered_extension(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  auto ext = name_extension(*name);
  if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
  return ascii_lowered(*ext);
}

}  // namespace skein
