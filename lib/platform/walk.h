#pragma once
// A depth-first walk of a folder tree that reads only folder listings. Each folder is read
// fully and closed before the walk descends, so no listing stays open; links are never
// followed below the root.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace skein {

enum class EntryType { Folder, Link, Other };

struct WalkEntry {
  const std::string& path;  // the root joined with the entry's relative path
  std::string_view name;    // the last component
  std::size_t depth;        // 0 for the root itself
  EntryType type;           // as listed, without following a link
};

struct WalkVisitor {
  // Called for every entry, a folder before its contents, a folder's entries in the order the
  // file system lists them. For a folder, returning false skips its contents.
  std::function<bool(const WalkEntry&)> entry;
  // A folder that can't be opened or read, or a root that can't be looked up: the path
  // concerned and the system's error text.
  std::function<void(const std::string& description)> error;
};

// The root itself is followed when it is a link.
void walk_tree(const std::string& root, const WalkVisitor& visit);

}  // namespace skein
