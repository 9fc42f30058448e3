#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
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

// The names in a folder, to tell that a save left nothing of its own beside the file.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteIntoFile, AFileWithOneNameIsReplacedKeepingItsModeOwnerAndTheLinkToIt) {
  test::ScratchDir dir;
  Umask umask(0);
  fs::create_directory(dir.path() / "pictures");
  fs::create_directory(dir.path() / "links");
  const fs::path file = dir.path() / "pictures/rose.png";
  test::write_text(file, "an older and longer picture");
  fs::permissions(file, fs::perms(0640));
  // Someone else's file, where the test may give it away: root may, as the save then may.
  const bool root = ::geteuid() == 0;
  if (root) ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  ASSERT_TRUE(write_into_file(file, bytes("new")));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(test::read_text(file), "new");
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(names_in(dir.path() / "pictures"), std::vector<std::string>{"rose.png"});

  // Through a link in another folder: the link stays as it is, its file is replaced in its own
  // folder, and nothing is left in either.
  const fs::path link = dir.path() / "links/latest.png";
  fs::create_symlink("../pictures/rose.png", link);
  ASSERT_TRUE(write_into_file(link, bytes("newer")));
  EXPECT_EQ(fs::read_symlink(link), "../pictures/rose.png");
  EXPECT_EQ(test::read_text(file), "newer");
  EXPECT_NE(test::inode_of(file), after.st_ino);
  EXPECT_EQ(mode_of(file), fs::perms(0640));
  EXPECT_EQ(names_in(dir.path() / "pictures"), std::vector<std::string>{"rose.png"});
  EXPECT_EQ(names_in(dir.path() / "links"), std::vector<std::string>{"latest.png"});
}

// Where a new file can't stand in for the old one, the old one is rewritten in place as a file
// with other names is: in a folder that takes no new file, and for an owner the saving user
// can't give away (root's file, saved by the unprivileged user in CI).
TEST(WriteIntoFile, WhereANewFileCantStandInTheFileIsRewrittenInPlace) {
  test::ScratchDir dir;
  Umask umask(0);
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path shut = dir.path() / "shut";
  const fs::path open = dir.path() / "open";
  fs::create_directory(shut);
  fs::create_directory(open);
  const fs::path in_shut = shut / "rose.png";
  const fs::path theirs = open / "rose.png";
  for (const fs::path& file : {in_shut, theirs}) {
    test::write_text(file, "an older and longer picture");
    fs::permissions(file, fs::perms(0666));
  }
  fs::permissions(shut, fs::perms(0555));
  fs::permissions(open, fs::perms(0777));
  const auto shut_inode = test::inode_of(in_shut);
  const auto their_inode = test::inode_of(theirs);
  int saved = test::as_unprivileged([&] {
    for (const fs::path& file : {in_shut, theirs})
      if (auto written = write_into_file(file, bytes("new")); !written) return written.error().code;
    return 0;
  });
  fs::permissions(shut, fs::perms(0755));
  EXPECT_EQ(saved, 0);
  for (const fs::path& file : {in_shut, theirs}) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(test::read_text(file), "new");
    EXPECT_EQ(mode_of(file), fs::perms(0666));
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"rose.png"});
  }
  EXPECT_EQ(test::inode_of(in_shut), shut_inode);
  struct stat now {};
  ASSERT_EQ(::stat(theirs.c_str(), &now), 0);
  EXPECT_EQ(now.st_uid, ::geteuid());
  // Run by anyone but root, the child is the file's own user, who may replace it.
  if (::geteuid() == 0) EXPECT_EQ(now.st_ino, their_inode);

  // A file system that keeps no mode is told by the refusal to give one.
  class NoModes : public FileWrites {
    int fchmod(int, mode_t) override {
      errno = EPERM;
      return -1;
    }
  } no_modes;
  const auto inode = test::inode_of(theirs);
  ASSERT_TRUE(write_into_file(theirs, bytes("newer"), no_modes));
  EXPECT_EQ(test::read_text(theirs), "newer");
  EXPECT_EQ(test::inode_of(theirs), inode);
  EXPECT_EQ(names_in(open), std::vector<std::string>{"rose.png"});
}

// What holds no file is refused at once, never opened to be written: a device (the system's
// own full one), a socket, a folder and a link to one.
TEST(WriteIntoFile, WhatIsNotARegularFileIsRefused) {
  test::ScratchDir dir;
  const fs::path socket = dir.path() / "socket.png";
  const test::BoundSocket listening(socket);
  fs::create_directory(dir.path() / "folder.png");
  fs::create_symlink(dir.path() / "folder.png", dir.path() / "link.png");
  struct Case {
    fs::path path;
    std::string said;
  } cases[] = {
      {"/dev/full", "Operation not supported (os error 95)"},
      {"/dev/null", "Operation not supported (os error 95)"},
      {socket, "Operation not supported (os error 95)"},
      {dir.path() / "folder.png", "Is a directory (os error 21)"},
      {dir.path() / "link.png", "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    auto written = write_into_file(c.path, bytes("picture"));
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error().text(), c.said) << c.path;
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder.png"));
}

TEST(WriteIntoFile, FailuresGiveTheSystemsError) {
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
  int fchown(int fd, uid_t owner, gid_t group) override {
    return failing() ? -1 : FileWrites::fchown(fd, owner, group);
  }
  int fchmod(int fd, mode_t mode) override { return failing() ? -1 : FileWrites::fchmod(fd, mode); }
  int renameat(int from_folder, const char* from, int to_folder, const char* to) override {
    return failing() ? -1 : FileWrites::renameat(from_folder, from, to_folder, to);
  }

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

// A file with one name is replaced: a failure at any step before the rename leaves it as it was
// and removes the new file; only the flush of the folder comes after it, and a failure there
// leaves the new bytes, whole, under the name.
TEST(WriteIntoFile, AFileWithOneNameHoldsItsOldBytesUntilTheNewOnesAreWholeBesideIt) {
  test::ScratchDir dir;
  const auto picture = test::noise_bytes(10000, 1);
  for (std::size_t old_size : {std::size_t{100}, std::size_t{0}, std::size_t{30000}}) {
    SCOPED_TRACE(std::to_string(old_size) + " bytes before");
    const auto old = test::noise_bytes(old_size, 2);
    const fs::path file = dir.path() / "rose.png";
    std::vector<std::string> held;
    for (int step = 1;; ++step) {
      SCOPED_TRACE("failing call " + std::to_string(step));
      dir.write("rose.png", old);
      const auto inode = test::inode_of(file);
      FailingWrites calls(step, EIO, true);
      auto written = write_into_file(file, picture, calls);
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"rose.png"});
      const std::string now = test::read_text(file);
      held.push_back(now == text_of(old) && test::inode_of(file) == inode       ? "old"
                     : now == text_of(picture) && test::inode_of(file) != inode ? "new"
                                                                                : "neither");
      if (!calls.failed()) {
        ASSERT_TRUE(written) << written.error().text();
        break;
      }
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().code, EIO);
      ASSERT_LT(step, 100);
    }
    // The mode, three writes of 4 KiB, the flush and the rename, then the folder's flush.
    std::vector<std::string> expected(6, "old");
    expected.insert(expected.end(), {"new", "new"});
    EXPECT_EQ(held, expected);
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

// A program ended at any moment of a save: a child saves two pictures in turn over a file of
// 1 MiB until it is killed, and the file holds one of the three, whole, every time. When it dies
// is left to chance, so each kill lands somewhere else in a save; the child tells when its saves
// have started, so none lands before.
TEST(WriteIntoFile, AKillDuringASaveLeavesTheOldBytesOrTheNewOnesWhole) {
  test::ScratchDir dir;
  const auto old = test::noise_bytes(1 * kMiB, 1);
  const std::vector<std::vector<std::uint8_t>> pictures = {test::noise_bytes(300 * kKiB, 2),
                                                           test::noise_bytes(150 * kKiB, 3)};
  const fs::path file = dir.path() / "rose.png";
  std::mt19937 chance(63);
  std::map<std::string, int> held;
  constexpr int kKills = 50;
  for (int kill = 0; kill < kKills; ++kill) {
    for (const std::string& name : names_in(dir.path()))
      fs::remove(dir.path() / name);
    dir.write("rose.png", old);
    int started[2];
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (std::size_t n = 0;; ++n) {
        (void)write_into_file(file, pictures[n % 2]);
        if (n == 0) (void)!::write(started[1], "s", 1);
      }
    }
    ::close(started[1]);
    char signal_byte = 0;
    ASSERT_EQ(::read(started[0], &signal_byte, 1), 1);
    ::close(started[0]);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(chance)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string now = test::read_text(file);
    const std::string what = now == text_of(old)           ? "old"
                             : now == text_of(pictures[0]) ? "the first"
                             : now == text_of(pictures[1]) ? "the second"
                                                           : "neither";
    ++held[what];
    // At most the new file that was being written is left beside it, hidden.
    for (const std::string& name : names_in(dir.path()))
      EXPECT_TRUE(name == "rose.png" || name.front() == '.') << name;
  }
  EXPECT_EQ(held.count("neither"), 0u) << held["neither"] << " of " << kKills;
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
