/*
 * Checks the making and removing of files and folders against a real scratch directory on disk.
 * Apart from the last test, which works with whole paths, the tests open a top folder first, make
 * things through that handle, and compare the results with what the standard filesystem functions
 * see at the same places. Removal needs two things together: the parts of a path below the top
 * folder and the identity taken from the handle of what was made. Expected refusals are told by
 * their errno codes, and several are followed by a look at the disk, because a refused call must
 * also leave what was there unchanged.
 */
#include "platform/new_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/files.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link is identified as itself and not as its target. A failed lstat is
// recorded but doesn't stop the test; the identity then comes from the zeroed struct.
FileIdentity identity_of_path(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return identity_of(st);
}

// The span borrows the characters, so the text must outlive it, as the literals passed here do.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(NewFiles, CreatesWritesAndRemoves) {
  test::ScratchDir dir;
  auto top = OwnFolder::open(dir.path());
  ASSERT_TRUE(top.ok());
  const std::string parts[] = {"a", "b"};
  auto sub = top->make_folders(parts);
  ASSERT_TRUE(sub.ok()) << sub.error().text();
  // Walking down again enters what is there.
  ASSERT_TRUE(top->make_folders(parts).ok());
  auto file = sub->create_file("rose.pes");
  ASSERT_TRUE(file.ok()) << file.error().text();
  ASSERT_TRUE(file->write(bytes("stitches")).ok());
  ASSERT_TRUE(file->close().ok());
  EXPECT_EQ(test::read_text(dir.path() / "a/b/rose.pes"), "stitches");

  // A second create under a taken name must fail without truncating the file, so its contents are
  // read once more.
  EXPECT_EQ(sub->create_file("rose.pes").error().code, EEXIST);
  EXPECT_EQ(test::read_text(dir.path() / "a/b/rose.pes"), "stitches");
  const std::vector<std::string> rose = {"a", "b", "rose.pes"};
  // The last argument tells whether a folder is to be removed: false for this file, true for the
  // folder further down. The identity can still be asked for after close.
  ASSERT_TRUE(top->remove_if_same(rose, file->identity(), false).value());
  EXPECT_FALSE(fs::exists(dir.path() / "a/b/rose.pes"));
  // With the name already gone, the answer is false within a successful result, not an error.
  EXPECT_FALSE(top->remove_if_same(rose, file->identity(), false).value());
  // A folder goes once it is empty.
  ASSERT_TRUE(top->remove_if_same(parts, sub->identity(), true).value());
  EXPECT_FALSE(fs::exists(dir.path() / "a/b"));
}

// What is removed is what was made, known by its device and inode, whatever has been put under
// its name since: a file saved over it by a rename, a folder moved into its place.
TEST(NewFiles, RemovesOnlyWhatIsStillTheSameObject) {
  test::ScratchDir dir;
  auto top = OwnFolder::open(dir.path());
  ASSERT_TRUE(top.ok());
  std::vector<MadeFolder> made;
  const std::vector<std::string> folder = {"sub"};
  auto sub = top->make_folders(folder, &made);
  ASSERT_TRUE(sub.ok());
  // The list receives the folders the call had to make. Depth counts parts from the top folder, so
  // "sub", the first part, has depth 1.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].depth, 1u);
  EXPECT_EQ(made[0].identity, sub->identity());
  auto file = sub->create_file("x.dst");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file->close().ok());

  // The replacement is written while x.dst still exists, so the two files can't share an inode
  // number. Deleting x.dst first could let the new file reuse it and pass for the old one.
  test::write_text(dir.path() / "saved", "theirs");
  fs::rename(dir.path() / "saved", dir.path() / "sub/x.dst");
  const std::vector<std::string> x = {"sub", "x.dst"};
  EXPECT_FALSE(top->remove_if_same(x, file->identity(), false).value());
  EXPECT_EQ(test::read_text(dir.path() / "sub/x.dst"), "theirs");

  // Moved aside instead of deleted, the first folder keeps its inode in use, so the new "sub" must
  // get a different one.
  fs::rename(dir.path() / "sub", dir.path() / "moved");
  fs::create_directory(dir.path() / "sub");
  EXPECT_FALSE(top->remove_if_same(folder, sub->identity(), true).value());
  EXPECT_TRUE(fs::is_directory(dir.path() / "sub"));
  // A file's identity never removes a folder, nor a folder's a file.
  EXPECT_FALSE(top->remove_if_same(folder, identity_of_path(dir.path() / "sub"), false).value());
  EXPECT_TRUE(fs::is_directory(dir.path() / "sub"));
}

TEST(NewFiles, ATemporaryFileTakesItsNameOnlyWhereNoneIs) {
  test::ScratchDir dir;
  auto top = OwnFolder::open(dir.path());
  ASSERT_TRUE(top.ok());
  // Both temporaries exist at the same time under one prefix, so the names have to be made
  // different by their endings: 12 characters of prefix and 6 more, 18 in all.
  auto first = top->create_temporary("._unpacking.");
  auto second = top->create_temporary("._unpacking.");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->name(), second->name());
  EXPECT_EQ(first->name().size(), std::string("._unpacking.").size() + 6);
  ASSERT_TRUE(first->write(bytes("whole")).ok());
  ASSERT_TRUE(first->flush().ok());
  ASSERT_TRUE(first->close().ok());
  ASSERT_TRUE(top->move_into_place(first->name(), "rose.pes").ok());
  EXPECT_EQ(test::read_text(dir.path() / "rose.pes"), "whole");
  EXPECT_TRUE(top->holds("rose.pes"));
  EXPECT_FALSE(top->holds(first->name()));

  // Over anything, a link that leads nowhere included: refused, and both stay as they were.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "link.pes");
  // The second temporary is tried against a regular file and then a dangling link. A refused move
  // must leave it under its own name, which is also what lets the second round use it again.
  for (const char* taken : {"rose.pes", "link.pes"}) {
    EXPECT_EQ(top->move_into_place(second->name(), taken).error().code, EEXIST) << taken;
    EXPECT_TRUE(top->holds(second->name())) << taken;
  }
  EXPECT_EQ(test::read_text(dir.path() / "rose.pes"), "whole");
  // Moving through the link would have created its target.
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

TEST(NewFiles, NeverFollowsALink) {
  test::ScratchDir dir;
  fs::create_directories(dir.path() / "outside");
  fs::create_directories(dir.path() / "mine");
  fs::create_symlink(dir.path() / "outside/new.pes", dir.path() / "mine/dangling.pes");
  fs::create_symlink(dir.path() / "outside", dir.path() / "mine/folder");
  dir.write("mine/plain", bytes("file"));

  auto top = OwnFolder::open(dir.path() / "mine");
  ASSERT_TRUE(top.ok());
  EXPECT_EQ(top->create_file("dangling.pes").error().code, EEXIST);
  EXPECT_FALSE(fs::exists(dir.path() / "outside/new.pes"));
  // A link as the last part, a link on the way to a deeper part, and a plain file where a folder
  // is needed all give the same code.
  for (std::vector<std::string> parts :
       {std::vector<std::string>{"folder"}, std::vector<std::string>{"folder", "deeper"},
        std::vector<std::string>{"plain", "x"}})
    EXPECT_EQ(top->make_folders(parts).error().code, EEXIST) << parts[0];
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
  // The link leads to a real folder, yet opening it as the top folder is refused too.
  EXPECT_EQ(OwnFolder::open(dir.path() / "mine/folder").error().code, ENOTDIR);
}

TEST(NewFiles, NewFolderMakesItsParentsButMustItselfBeNew) {
  test::ScratchDir dir;
  ASSERT_TRUE(make_new_folder(dir.path() / "a/b/c").ok());
  EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
  // Unlike make_folders, which enters a folder that is already there, this call refuses one as its
  // last part.
  EXPECT_EQ(make_new_folder(dir.path() / "a/b/c").error().code, EEXIST);
  dir.write("file", bytes("x"));
  EXPECT_EQ(make_new_folder(dir.path() / "file/sub").error().code, ENOTDIR);

  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  // The link itself counts as something, though fs::exists would follow it and answer false.
  EXPECT_TRUE(anything_at(dir.path() / "dangling"));
  EXPECT_TRUE(anything_at(dir.path() / "file"));
  EXPECT_FALSE(anything_at(dir.path() / "nothing"));
}

}  // namespace
}  // namespace skein
