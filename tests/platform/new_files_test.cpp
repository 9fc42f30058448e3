#include "platform/new_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/files.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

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

  EXPECT_EQ(sub->create_file("rose.pes").error().code, EEXIST);
  EXPECT_EQ(test::read_text(dir.path() / "a/b/rose.pes"), "stitches");
  const std::vector<std::string> rose = {"a", "b", "rose.pes"};
  ASSERT_TRUE(top->remove_below(rose, false).ok());
  EXPECT_FALSE(fs::exists(dir.path() / "a/b/rose.pes"));
  EXPECT_EQ(top->remove_below(rose, false).error().code, ENOENT);
  // A folder goes once it is empty.
  ASSERT_TRUE(top->remove_below(parts, true).ok());
  EXPECT_FALSE(fs::exists(dir.path() / "a/b"));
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
  for (std::vector<std::string> parts :
       {std::vector<std::string>{"folder"}, std::vector<std::string>{"folder", "deeper"},
        std::vector<std::string>{"plain", "x"}})
    EXPECT_EQ(top->make_folders(parts).error().code, EEXIST) << parts[0];
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
  EXPECT_EQ(OwnFolder::open(dir.path() / "mine/folder").error().code, ENOTDIR);
}

TEST(NewFiles, NewFolderMakesItsParentsButMustItselfBeNew) {
  test::ScratchDir dir;
  ASSERT_TRUE(make_new_folder(dir.path() / "a/b/c").ok());
  EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
  EXPECT_EQ(make_new_folder(dir.path() / "a/b/c").error().code, EEXIST);
  dir.write("file", bytes("x"));
  EXPECT_EQ(make_new_folder(dir.path() / "file/sub").error().code, ENOTDIR);

  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  EXPECT_TRUE(anything_at(dir.path() / "dangling"));
  EXPECT_TRUE(anything_at(dir.path() / "file"));
  EXPECT_FALSE(anything_at(dir.path() / "nothing"));
}

}  // namespace
}  // namespace skein
