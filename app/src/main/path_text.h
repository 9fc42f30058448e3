#pragma once
// Paths as the page reads them: valid UTF-8 with each invalid sequence replaced by U+FFFD, and
// the file name of a path by its components ("/a/b/" has the name "b"), not as
// std::filesystem splits them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skein {

std::string path_text(const std::filesystem::path& path);

// None for a root, an empty path or one ending in "..".
std::optional<std::string> file_name_text(const std::filesystem::path& path);

}  // namespace skein
