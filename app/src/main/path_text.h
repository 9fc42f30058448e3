#pragma once
// Paths as the page reads them: valid UTF-8 with each invalid sequence replaced by U+FFFD, and
// the file name and parent of a path by its components ("/a/b/" has the name "b"; "/" has no
// parent), not as std::filesystem splits them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skein {

std::string path_text(const std::filesystem::path& path);

// None for a root, an empty path or one ending in "..".
std::optional<std::string> file_name_text(const std::filesystem::path& path);

// The path without its last component; empty when it has none (a root, an empty path, a bare
// name).
std::string_view path_parent(std::string_view path);
std::string parent_text(const std::filesystem::path& path);

}  // namespace skein
