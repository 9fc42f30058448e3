#pragma once
// Files the system lists but does not draw: the web app's projects, other programs' working
// files, and machine files of kinds no reader handles.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skein {

struct ListedKind {
  std::string_view ext;      // lower-case ASCII, without the dot
  std::string_view program;  // what made the file, in the user's words
  bool machine;              // a machine file, not a working file or project
  bool opens;                // the web app opens it (its own project files only)
};

std::span<const ListedKind> listed_kinds();

// The row for an extension compared after ASCII lower-casing; none for an empty text.
const ListedKind* find_listed(std::string_view ext);

// The path's lower-cased extension when the table has a row for it.
std::optional<std::string> listed_extension(std::string_view path);

}  // namespace skein
