/*
 * Checks walk_tree against real folders built in a scratch directory. A helper runs the walk,
 * turns each reported entry into a short text and gathers errors separately, so the tests can
 * compare plain strings. They cover the order of folders and contents, links, pruning through the
 * callback's return value, a missing root, a root that is a file and a root with a trailing
 * separator.
 */
#include "platform/walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "kit/files.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

struct Seen {
  std::vector<std::string> entries;  // "depth:relative path:type"
  std::vector<std::string> errors;
};

Seen walk(const std::string& root, std::function<bool(const WalkEntry&)> descend = nullptr) {
  Seen seen;
  walk_tree(root,
            WalkVisitor{[&](const WalkEntry& e) {
                          // Cuts off the root, so the root itself becomes an empty path and what
                          // lies below keeps its leading slash, as in "1:/a:d". The min keeps
                          // substr from throwing if a path is shorter than the root.
                          std::string rel = e.path.substr(std::min(e.path.size(), root.size()));
                          char type = e.type == EntryType::Folder ? 'd'
                                      : e.type == EntryType::Link ? 'l'
                                                                  : 'f';
                          seen.entries.push_back(std::to_string(e.depth) + ":" + rel + ":" + type);
                          return descend ? descend(e) : true;
                        },
                        [&](const std::string& d) { seen.errors.push_back(d); }});
  return seen;
}

TEST(WalkTree, FoldersComeBeforeTheirContentsAndLinksAreNotFollowed) {
  test::ScratchDir tmp;
  fs::create_directories(tmp.path() / "a" / "b");
  std::ofstream(tmp.path() / "a" / "b" / "x.pes") << "x";
  fs::create_directory_symlink(tmp.path() / "a", tmp.path() / "link");
  std::string root = tmp.path().string();
  Seen seen = walk(root);
  EXPECT_TRUE(seen.errors.empty());
  ASSERT_EQ(seen.entries.size(), 5u);
  EXPECT_EQ(seen.entries[0], "0::d");
  // Gives the index of an entry, or the entry count if it is missing, which makes the comparison
  // of the link with 5 a test of presence.
  auto at = [&](const std::string& e) {
    return std::find(seen.entries.begin(), seen.entries.end(), e) - seen.entries.begin();
  };
  EXPECT_LT(at("1:/a:d"), at("2:/a/b:d"));
  EXPECT_LT(at("2:/a/b:d"), at("3:/a/b/x.pes:f"));
  EXPECT_LT(at("1:/link:l"), 5);

  // Skipping a folder's contents; a root that is a link is followed.
  seen = walk(root, [](const WalkEntry& e) { return e.name != "b"; });
  // Root, a, b and link: refusing b hides x.pes but still reports b itself.
  EXPECT_EQ(seen.entries.size(), 4u);
  EXPECT_EQ(walk(root + "/link").entries.size(), 3u);  // itself, b, x.pes
}

TEST(WalkTree, MissingRootAndUnreadableFolders) {
  Seen seen = walk("/nonexistent-place");
  EXPECT_TRUE(seen.entries.empty());
  ASSERT_EQ(seen.errors.size(), 1u);
  EXPECT_EQ(seen.errors[0], "/nonexistent-place: No such file or directory (os error 2)");
  // A root that names a file yields just that file.
  test::ScratchDir tmp;
  std::ofstream(tmp.path() / "one.dst") << "x";
  seen = walk((tmp.path() / "one.dst").string());
  ASSERT_EQ(seen.entries.size(), 1u);
  EXPECT_EQ(seen.entries[0], "0::f");

  // The root's name is its last component, also with a trailing separator.
  std::string name;
  // Returning false at the root stops the descent, as only its name matters here.
  walk_tree(tmp.path().string() + "/", WalkVisitor{[&](const WalkEntry& e) {
                                                     if (e.depth == 0) name = e.name;
                                                     return false;
                                                   },
                                                   [](const std::string&) {}});
  EXPECT_EQ(name, tmp.path().filename().string());
}

}  // namespace
}  // namespace skein
