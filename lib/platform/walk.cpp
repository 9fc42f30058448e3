/*
 * Walks a tree depth first with a stack of its own in place of recursion. Each folder's listing is
 * read whole into a Pending, and the top of the stack hands its entries to the visitor one by one.
 * A folder the visitor accepts is listed and pushed at once, so its contents come before its
 * remaining siblings. A listing that fails is reported and the walk goes on with whatever was
 * read.
 */
#include "platform/walk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <cerrno>

#include <vector>

#include <fmt/format.h>

#include "common/owned.h"
#include "platform/errors.h"
#include "platform/paths.h"

namespace skein {

namespace {

struct Listed {
  std::string name;
  EntryType type;
};

EntryType type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::Folder;
  if (S_ISLNK(mode)) return EntryType::Link;
  return EntryType::Other;
}

std::string join(const std::string& base, std::string_view name) {
  std::string path = base;
  if (path.empty() || path.back() != '/') path += '/';
  path.append(name);
  return path;
}

// Reads a whole folder listing and closes it; the type comes from the listing, with lstat only
// where the file system doesn't say.
bool list_folder(const std::string& path, std::vector<Listed>& out, std::string& error) {
  Owned<DIR, ::closedir> dir(::opendir(path.c_str()));
  if (!dir) {
    error = fmt::format("{}: {}", path, system_error_text(errno));
    return false;
  }
  bool ok = true;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    dirent* d = ::readdir(dir.get());
    if (d == nullptr) {
      if (errno != 0) {
        error = fmt::format("{}: {}", path, system_error_text(errno));
        ok = false;
      }
      break;
    }
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    EntryType type = EntryType::Other;
    switch (d->d_type) {
      case DT_DIR:
        type = EntryType::Folder;
        break;
      case DT_LNK:
        type = EntryType::Link;
        break;
      case DT_UNKNOWN: {
        struct stat st {};
        // When lstat fails the type stays Other: the entry is still reported but not entered.
        if (::lstat(join(path, name).c_str(), &st) == 0) type = type_of_mode(st.st_mode);
        break;
      }
      default:
        break;
    }
    // The name is copied because the next readdir may overwrite the entry it stands in.
    out.push_back({std::string(name), type});
  }
  return ok;
}

struct Pending {
  std::string path;
  // The depth of the entries, not of the folder itself: 1 for those directly in the root.
  std::size_t depth;
  std::vector<Listed> entries;
  std::size_t next = 0;
};

}  // namespace

void walk_tree(const std::string& root, const WalkVisitor& visit) {
  struct stat st {};
  // stat follows a link, so a root that links to a folder counts as a Folder and is walked.
  if (::stat(root.c_str(), &st) != 0) {
    visit.error(fmt::format("{}: {}", root, system_error_text(errno)));
    return;
  }
  std::string_view root_name = path_file_name(root).value_or(std::string_view());
  EntryType root_type = type_of_mode(st.st_mode);
  if (!visit.entry(WalkEntry{root, root_name, 0, root_type}) || root_type != EntryType::Folder)
    return;

  // An explicit stack: deep trees can't exhaust the thread's stack.
  std::vector<Pending> stack;
  auto open = [&](std::string path, std::size_t depth) {
    Pending p{std::move(path), depth, {}};
    std::string error;
    bool ok = list_folder(p.path, p.entries, error);
    if (!ok) visit.error(error);
    if (!p.entries.empty()) stack.push_back(std::move(p));
  };
  open(root, 1);
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const Listed& item = top.entries[top.next++];
    // The path and depth are taken out before `open`, whose push may move the stack's elements and
    // leave `top` dangling.
    std::string path = join(top.path, item.name);
    std::size_t depth = top.depth;
    bool descend = visit.entry(WalkEntry{path, item.name, depth, item.type});
    if (descend && item.type == EntryType::Folder) open(std::move(path), depth + 1);
  }
}

}  // namespace skein
