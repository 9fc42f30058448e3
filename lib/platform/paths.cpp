/*
 * Cuts and compares paths purely as bytes, without asking the file system. One helper finds the
 * last piece from the right and serves the file name and parent lookups; another takes components
 * from the left and serves the two comparisons. ".." is not resolved anywhere: it ends a file name
 * lookup with none and is compared like an ordinary component. PathByText builds on same_path and
 * gathers its answer over a series of offers, while the extension and stem helpers cut a bare
 * name.
 */
#include "platform/paths.h"

#include "common/text.h"

namespace skein {

namespace {

// Where the last piece of a path stands once trailing "/" are passed over; none for an empty
// path or one of "/" alone. The piece may be "." or "..": the callers judge those.
struct Piece {
  std::size_t start;
  std::size_t end;
};

// For "a/b//" the end moves back to 3 and the start is 2, which is "b".
std::optional<Piece> last_piece(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/')
    --end;
  if (end == 0) return std::nullopt;
  std::size_t start = path.rfind('/', end - 1);
  start = start == std::string_view::npos ? 0 : start + 1;
  return Piece{start, end};
}

}  // namespace

std::optional<std::string_view> path_file_name(std::string_view path) {
  for (;;) {
    auto piece = last_piece(path);
    if (!piece) return std::nullopt;
    std::string_view name = path.substr(piece->start, piece->end - piece->start);
    if (name == "..") return std::nullopt;
    if (name != ".") return name;
    // Only the "." is cut off, so "a/b/." is looked at again as "a/b/" and gives "b".
    path = path.substr(0, piece->start);
  }
}

std::string path_text(const std::filesystem::path& path) {
  return decode_lossy(path.native());
}

std::optional<std::string> file_name_text(const std::filesystem::path& path) {
  auto name = path_file_name(path.native());
  if (!name) return std::nullopt;
  return decode_lossy(*name);
}

std::optional<std::string_view> path_parent(std::string_view path) {
  for (;;) {
    auto piece = last_piece(path);
    if (!piece) return std::nullopt;
    std::string_view rest = path.substr(0, piece->start);
    // A "." with nothing before it is kept as a piece, so the parent of "." is "", while "/."
    // shrinks to "/" and has none.
    if (path.substr(piece->start, piece->end - piece->start) == "." && !rest.empty()) {
      path = rest;
      continue;
    }
    // Stopping at one character keeps the root: "/a" gives "/", "a//b" gives "a".
    while (rest.size() > 1 && rest.back() == '/')
      rest.remove_suffix(1);
    return rest;
  }
}

namespace {

// The next component that counts: empty ones and "." are passed over.
std::string_view next_component(std::string_view& rest) {
  // Moves `rest` past what it returns. An empty result can only mean that the path is used up,
  // which both comparisons rely on.
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (!part.empty() && part != ".") return part;
  }
  return {};
}

// A relative path is never the same as an absolute one, nor lies under it, nor the other way
// round.
bool both_absolute_or_relative(std::string_view a, std::string_view b) {
  return (!a.empty() && a.front() == '/') == (!b.empty() && b.front() == '/');
}

}  // namespace

bool path_lies_under(std::string_view path, std::string_view folder) {
  if (!both_absolute_or_relative(path, folder)) return false;
  for (;;) {
    std::string_view want = next_component(folder);
    // The folder ran out first, so the path is in it or is it. A path that runs out first yields
    // an empty component, which differs from `want`.
    if (want.empty()) return true;
    if (next_component(path) != want) return false;
  }
}

bool same_path(std::string_view a, std::string_view b) {
  if (!both_absolute_or_relative(a, b)) return false;
  for (;;) {
    std::string_view from_a = next_component(a);
    std::string_view from_b = next_component(b);
    if (from_a != from_b) return false;
    if (from_a.empty()) return true;
  }
}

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
  // The same path offered twice, or as "a//b" after "a/b", is still one match; only a different
  // path makes the answer ambiguous.
  if (!match_)
    match_.emplace(known);
  else if (!same_path(*match_, known))
    several_ = true;
}

const std::string& PathByText::path() const {
  // An exact match wins even over text matches found before it.
  return exact_ || several_ || !match_ ? asked_ : *match_;
}

std::optional<std::string_view> file_extension(std::string_view name) {
  // Without this test the last "." of "..", at index 1, would give an empty extension.
  if (name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view file_stem(std::string_view name) {
  auto ext = file_extension(name);
  // The extra 1 is the dot itself: "a." has an empty extension and the stem "a".
  return ext ? name.substr(0, name.size() - ext->size() - 1) : name;
}

std::string_view before_last_dot(std::string_view name) {
  // Without a dot rfind gives npos, and substr then takes the whole name.
  return name.substr(0, name.rfind('.'));
}

std::string_view after_last_dot(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::string file_stem_text(std::string_view name) {
  return decode_lossy(file_stem(name));
}

std::optional<std::string> path_stem_text(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  return file_stem_text(*name);
}

std::optional<std::string> lowered_file_extension(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  auto ext = file_extension(*name);
  if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
  return ascii_lowered(*ext);
}

}  // namespace skein
