#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/files.h"
#include "platform/whole_file.h"

namespace skein {
namespace {

std::vector<std::uint8_t> bytes_of_size(std::size_t n) {
  return std::vector<std::uint8_t>(n, 'x');
}

TEST(ReadFileWithin, AFileOfAtMostTheCapIsReadAndALargerOneRefusedWithItsSize) {
  test::ScratchDir dir;
  struct Case {
    std::size_t size;
    std::uint64_t cap;
    bool read;
  } cases[] = {{0, 0, true},    {9, 10, true},      {10, 10, true},
               {11, 10, false}, {70000, 10, false}, {70000, UINT64_MAX, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, cap " + std::to_string(c.cap));
    auto path = dir.write(std::string("f").append(std::to_string(c.size)), bytes_of_size(c.size));
    auto bytes = read_file_within(path, c.cap);
    ASSERT_EQ(bytes.ok(), c.read);
    if (c.read) {
      EXPECT_EQ(bytes.value(), bytes_of_size(c.size));
    } else {
      EXPECT_TRUE(bytes.error().too_large());
      EXPECT_EQ(bytes.error().size, c.size);
    }
  }
}

TEST(ReadFileWithin, WhatCantBeReadGivesTheSystemsError) {
  test::ScratchDir dir;
  for (auto [path, code] : {std::pair{dir.path() / "missing", ENOENT}, {dir.path(), EISDIR}}) {
    auto bytes = read_file_within(path, 10);
    ASSERT_FALSE(bytes.ok()) << path;
    ASSERT_FALSE(bytes.error().too_large()) << path;
    EXPECT_EQ(bytes.error().system->code, code) << path;
  }
}

// A file that holds more than its size says, as one that grows while it is read (the kernel's
// files give a size of 0 and are made as they are read): the read stops one byte past the cap.
TEST(ReadFileWithin, AFileThatGrowsPastTheCapWhileReadIsRefused) {
  auto bytes = read_file_within("/proc/self/maps", 100);
  ASSERT_FALSE(bytes.ok());
  EXPECT_TRUE(bytes.error().too_large());
  EXPECT_EQ(bytes.error().size, 101u);
}

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

fs::perms mode_of(const fs::path& p) {
  return fs::status(p).permissions() & fs::perms::all;
}

// Restores the process's umask when the test ends.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(WriteIntoFile, ANewFileTakesItsModeFromTheUmask) {
  test::ScratchDir dir;
  for (auto [mask, mode] :
       {std::pair{mode_t{022}, fs::perms(0644)}, std::pair{mode_t{027}, fs::perms(0640)},
        std::pair{mode_t{0}, fs::perms(0666)}}) {
    Umask umask(mask);
    fs::path file = dir.path() / ("new-" + std::to_string(mask) + ".png");
    ASSERT_TRUE(write_into_file(file, bytes("picture")));
    EXPECT_EQ(test::read_text(file), "picture");
    EXPECT_EQ(mode_of(file), mode) << std::oct << mask;
  }
}

TEST(WriteIntoFile, AnExistingFileIsEmptiedAndRewrittenInPlace) {
  test::ScratchDir dir;
  Umask umask(0);
  fs::path file = dir.path() / "rose.png";
  std::ofstream(file) << "an older and longer picture";
  fs::permissions(file, fs::perms(0604));
  fs::path second_name = dir.path() / "also rose.png";
  fs::create_hard_link(file, second_name);
  const auto inode = test::inode_of(file);

  ASSERT_TRUE(write_into_file(file, bytes("new")));
  EXPECT_EQ(test::read_text(file), "new");
  EXPECT_EQ(test::read_text(second_name), "new");
  EXPECT_EQ(test::inode_of(file), inode);
  EXPECT_EQ(mode_of(file), fs::perms(0604));

  // A link is written through: it stays a link, and its file takes the bytes.
  fs::path link = dir.path() / "latest.png";
  fs::create_symlink(file, link);
  ASSERT_TRUE(write_into_file(link, bytes("newer")));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::read_text(second_name), "newer");
  EXPECT_EQ(test::inode_of(file), inode);
}

TEST(WriteIntoFile, FailuresGiveTheSystemsError) {
  auto full = write_into_file("/dev/full", bytes("picture"));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().text(), "No space left on device (os error 28)");

  test::ScratchDir dir;
  auto missing = write_into_file(dir.path() / "no such folder" / "a.png", bytes("picture"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);

  // A folder only its owner may write to, tried by someone else.
  fs::permissions(dir.path(), fs::perms(0755));
  fs::path locked = dir.path() / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms(0555));
  int error = test::as_unprivileged([&] {
    auto written = write_into_file(locked / "a.png", bytes("picture"));
    return written ? 0 : written.error().code;
  });
  EXPECT_EQ(error, EACCES);
  EXPECT_FALSE(fs::exists(locked / "a.png"));
}

TEST(WriteFileWhole, ReplacesTheFileWholeFlushedOrNot) {
  test::ScratchDir dir;
  for (Flush flush : {Flush::BeforeRename, Flush::ByCaller}) {
    fs::path file = dir.path() / "index.json";
    std::ofstream(file) << "old";
    fs::path reader = dir.path() / "still reading.json";
    fs::create_hard_link(file, reader);
    ASSERT_TRUE(write_file_whole(file, "new", flush));
    EXPECT_EQ(test::read_text(file), "new");
    // A new file took the name: whoever holds the old one still reads it whole.
    EXPECT_EQ(test::read_text(reader), "old");
    fs::remove(reader);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
  EXPECT_TRUE(flush_file_system(dir.path()));
  auto gone = flush_file_system(dir.path() / "missing");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, ENOENT);
}

}  // namespace
}  // namespace skein
