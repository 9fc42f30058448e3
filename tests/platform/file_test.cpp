#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/sizes.h"
#include "kit/bytes.h"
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

TEST(WriteIntoFile, AnExistingFileIsRewrittenInPlace) {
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

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The system's calls, but the one numbered `fail_at` (counted from 1) fails with `error`, every
// write takes at most 4 KiB, so a failure can come part way through the bytes, and
// `can_reserve` false answers every reservation as FAT does.
class FailingWrites : public FileWrites {
 public:
  FailingWrites(int fail_at, int error, bool can_reserve)
      : fail_at_(fail_at), error_(error), can_reserve_(can_reserve) {}

  ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override {
    if (failing()) return -1;
    return FileWrites::pwrite(fd, data, std::min<std::size_t>(size, 4096), offset);
  }
  int fallocate(int fd, int mode, off_t offset, off_t length) override {
    if (failing()) return -1;
    if (!can_reserve_) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return FileWrites::fallocate(fd, mode, offset, length);
  }
  int ftruncate(int fd, off_t length) override {
    return failing() ? -1 : FileWrites::ftruncate(fd, length);
  }
  int fsync(int fd) override { return failing() ? -1 : FileWrites::fsync(fd); }

  bool failed() const { return calls_ >= fail_at_; }

 private:
  bool failing() {
    if (++calls_ != fail_at_) return false;
    errno = error_;
    return true;
  }
  int fail_at_;
  int error_;
  bool can_reserve_;
  int calls_ = 0;
};

TEST(WriteIntoFile, AFailureAtAnyStepLeavesTheFileAsItWasAndANewOneNotThere) {
  test::ScratchDir dir;
  const auto picture = test::noise_bytes(10000, 1);
  struct Case {
    const char* what;
    std::optional<std::size_t> old_size;  // none: no file there yet
  } cases[] = {
      {"a shorter file", 100},  {"an empty file", 0},          {"a file of the same size", 10000},
      {"a longer file", 30000}, {"no file yet", std::nullopt},
  };
  for (bool can_reserve : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (can_reserve ? "" : ", on a disk that can't reserve"));
      const fs::path file = dir.path() / "rose.png";
      const fs::path other_name = dir.path() / "also rose.png";
      std::vector<std::uint8_t> old;
      if (c.old_size) old = test::noise_bytes(*c.old_size, 2);
      bool saved = false;
      for (int step = 1; !saved; ++step) {
        SCOPED_TRACE("failing call " + std::to_string(step));
        fs::remove(file);
        fs::remove(other_name);
        std::uint64_t inode = 0;
        if (c.old_size) {
          dir.write("rose.png", old);
          fs::create_hard_link(file, other_name);
          inode = test::inode_of(file);
        }
        FailingWrites calls(step, EIO, can_reserve);
        auto written = write_into_file(file, picture, calls);
        saved = !calls.failed();
        if (saved) {
          ASSERT_TRUE(written) << written.error().text();
          EXPECT_EQ(test::read_text(file), text_of(picture));
        } else {
          ASSERT_FALSE(written);
          EXPECT_EQ(written.error().code, EIO);
          if (c.old_size) {
            EXPECT_EQ(test::read_text(file), text_of(old));
          } else {
            EXPECT_FALSE(fs::exists(file));
          }
        }
        if (c.old_size) {
          EXPECT_EQ(test::inode_of(file), inode);
          EXPECT_EQ(test::read_text(other_name), test::read_text(file));
        }
        ASSERT_LT(step, 100);
      }
    }
  }
}

// A file too large to be kept whole while it is rewritten keeps only the bytes the new ones
// cover: until it is cut to its new length a failure puts those back, and once it is cut the
// new bytes, already whole on the disk, are what it holds. Never a mix of the two.
TEST(WriteIntoFile, ALargeFileCutShorterHoldsTheOldBytesOrTheNewOnesWhole) {
  test::ScratchDir dir;
  const auto picture = test::noise_bytes(10000, 1);
  std::vector<std::uint8_t> old(64 * kMiB + 65536, 0);
  const auto ends = test::noise_bytes(65536, 2);
  std::copy(ends.begin(), ends.end(), old.begin());
  std::copy(ends.begin(), ends.end(), old.end() - 65536);
  const fs::path file = dir.path() / "rose.png";
  auto held_now = [&] {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> now(static_cast<std::size_t>(fs::file_size(file)));
    in.read(reinterpret_cast<char*>(now.data()), static_cast<std::streamsize>(now.size()));
    return now == old ? "old" : now == picture ? "new" : "neither";
  };
  std::vector<std::string> held;
  for (int step = 1;; ++step) {
    dir.write("rose.png", old);
    FailingWrites calls(step, EIO, true);
    auto written = write_into_file(file, picture, calls);
    if (!calls.failed()) {
      ASSERT_TRUE(written) << written.error().text();
      EXPECT_STREQ(held_now(), "new");
      break;
    }
    ASSERT_FALSE(written);
    held.push_back(held_now());
    ASSERT_LT(step, 100);
  }
  // Only the last call, the flush after the cut, fails after it.
  ASSERT_GE(held.size(), 2u);
  EXPECT_EQ(held.back(), "new");
  held.pop_back();
  EXPECT_EQ(held, std::vector<std::string>(held.size(), "old"));
}

// On a real disk with no room left, and on one that can't be written: a save over a file
// answers the system's error and leaves it byte for byte, one under a new name leaves nothing.
TEST(WriteIntoFile, AFullOrReadOnlyDiskLeavesEveryFileAsItWas) {
  test::ScratchDir dir;
  fs::create_directory(dir.path() / "disk");
  const auto picture = test::noise_bytes(20000, 3);
  std::string said =
      test::on_small_disk(dir.path() / "disk", 256, [&](const test::SmallDisk& disk) {
        const fs::path old = disk.path() / "rose.png";
        test::write_text(old, "an older picture");
        fs::create_hard_link(old, disk.path() / "also rose.png");
        std::string out;
        disk.full_then_read_only([&](const std::string& state) {
          auto over = write_into_file(old, picture);
          auto fresh = write_into_file(disk.path() / "new.png", picture);
          out += state;
          out += ": over it " + (over ? std::string("saved") : over.error().text());
          out += ", under a new name " + (fresh ? std::string("saved") : fresh.error().text());
          out +=
              ", " + test::read_text(old) + ", " + test::read_text(disk.path() / "also rose.png");
          out += fs::exists(disk.path() / "new.png") ? ", a new file\n" : "\n";
        });
        return out;
      });
  EXPECT_EQ(said,
            "full: over it No space left on device (os error 28), under a new name No space left "
            "on device (os error 28), an older picture, an older picture\n"
            "read-only: over it Read-only file system (os error 30), under a new name Read-only "
            "file system (os error 30), an older picture, an older picture\n");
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
