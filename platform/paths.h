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

// The extension of a file name: the text after its last ".", present only when that "." is
// not the name's first character ("..": none; "a.": empty; ".pes": none).
std::optional<std::string_view> name_extension(std::string_view name);

// The ASCII-lowered extension of a path's file name when it is valid UTF-8; none when the
// path has no file name or the name has no extension.
std::optional<std::string> lowered_extension(std::string_view path);

}  // namespace skein
