#include "archive/unzip.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "kit/bytes.h"
#include "kit/deflate64.h"
#include "kit/files.h"
#include "kit/zip.h"
#include "scan/activity.h"
#include "scan/walk.h"

namespace skein {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using test::deflated_member;
using test::folder_member;
using test::stored_member;
using test::zip_file;
using test::ZipMember;

using test::noise_bytes;

// Everything under a folder, links not followed: "a/" for a folder, "a/b=text" for a file with
// its content, "l@target" for a link.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink())
      out.insert(rel + "@" + fs::read_symlink(it->path()).string());
    else if (it->is_directory())
      out.insert(rel + "/");
    else
      out.insert(rel + "=" + test::read_text(it->path()));
  }
  return out;
}

class Unzip : public ::testing::Test {
 protected:
  fs::path zip(std::string_view name, const std::vector<ZipMember>& members) {
    return dir_.write(name, zip_file(members));
  }
  // The folder's text as messages carry it.
  std::string at(std::string_view rel) const { return (dir_.path() / rel).string(); }

  test::ScratchDir dir_;
};

// --- the target folder -----------------------------------------------------------------------

TEST_F(Unzip, UnpacksIntoAFolderNamedAfterTheZip) {
  auto text = noise_bytes(50000, 1);
  text.insert(text.end(), text.begin(), text.begin() + 30000);
  ZipMember far = stored_member("far.jef", text);
  far.method = 9;
  far.compressed = test::deflate64_compress(text);
  auto path = zip("roses.zip", {stored_member("rose.pes", "stitches"), folder_member("empty/"),
                                deflated_member("a/tulip.dst", bytes_of("tulip")), far,
                                stored_member("nothing.txt", "")});
  auto made = unzip_here(path);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made, dir_.path() / "roses");
  EXPECT_EQ(test::read_text(*made / "far.jef"), std::string(text.begin(), text.end()));
  fs::remove(*made / "far.jef");
  EXPECT_EQ(tree(*made), (std::set<std::string>{"rose.pes=stitches", "empty/", "a/",
                                                "a/tulip.dst=tulip", "nothing.txt="}));
}

TEST_F(Unzip, TakenNamesGetTheNextNumber) {
  auto path = zip("roses.zip", {stored_member("rose.pes", "x")});
  fs::create_directory(dir_.path() / "roses");
  dir_.write("roses (2)", bytes_of("a file"));
  // A link that points nowhere still holds the name.
  fs::create_symlink(dir_.path() / "nowhere", dir_.path() / "roses (3)");
  EXPECT_EQ(unzip_here(path).value(), dir_.path() / "roses (4)");
  EXPECT_EQ(unzip_here(path).value(), dir_.path() / "roses (5)");
  EXPECT_EQ(tree(dir_.path() / "roses (5)"), std::set<std::string>{"rose.pes=x"});
  EXPECT_TRUE(fs::is_empty(dir_.path() / "roses"));
}

TEST_F(Unzip, TheFolderIsTheFileNameWithoutItsLastExtension) {
  struct Case {
    std::string zip;
    std::string folder;
  } cases[] = {
      {"archive.tar.zip", "archive.tar"},
      {".zip", ".zip (2)"},  // the zip itself holds its own name
      {"Fonts.ZIP", "Fonts"},
      {"odd.", "odd"},
      {"..zip", ". (2)"},  // "." is the folder the zip is in
      {"ros\xe9.zip", "ros\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    auto path = zip(c.zip, {stored_member("a.pes", "x")});
    auto made = unzip_here(path);
    ASSERT_TRUE(made.ok()) << c.zip << ": " << made.error();
    EXPECT_EQ(*made, dir_.path() / c.folder) << c.zip;
    EXPECT_EQ(test::read_text(*made / "a.pes"), "x") << c.zip;
  }
}

TEST_F(Unzip, ABareNameUnpacksInTheCurrentFolder) {
  zip("roses.zip", {stored_member("rose.pes", "x")});
  fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  auto made = unzip_here("roses.zip");
  fs::current_path(before);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made, fs::path("roses"));
  EXPECT_EQ(test::read_text(dir_.path() / "roses" / "rose.pes"), "x");
}

TEST_F(Unzip, ZipsThatCantBeOpenedGiveTheWordsAndTheDetail) {
  auto empty = dir_.write("empty.zip", std::vector<std::uint8_t>{});
  auto words = dir_.write("words.zip", bytes_of("no zip at all\n"));
  auto huge = dir_.write("huge.zip", std::vector<std::uint8_t>{});
  fs::resize_file(huge, 1073741825);  // sparse: nothing is written
  EXPECT_EQ(unzip_here(empty).error(), "the file is empty ");
  EXPECT_EQ(unzip_here(words).error(),
            "looks damaged, or is a kind Corvane can't read yet zip: invalid Zip archive: Could "
            "not find EOCD");
  EXPECT_EQ(unzip_here(huge).error(), "too large to be a design 1073741825 bytes");
  EXPECT_EQ(unzip_here(dir_.path() / "missing.zip").error(),
            "couldn't be opened No such file or directory (os error 2)");
  // Nothing was made for any of them.
  auto entries = fs::directory_iterator(dir_.path());
  EXPECT_EQ(std::distance(entries, fs::directory_iterator()), 3);
}

TEST_F(Unzip, AFolderThatCantBeMadeStopsBeforeAnyEntry) {
  // A name of the longest length with no extension: the zip holds it, and "(2)" is too long.
  auto path = zip(std::string(255, 'z'), {stored_member("rose.pes", "x")});
  EXPECT_EQ(unzip_here(path).error(), "couldn't make the folder: File name too long (os error 36)");
  EXPECT_EQ(tree(dir_.path()).size(), 1u);
}

TEST_F(Unzip, AFolderThatCantBeMadeForWantOfPermission) {
  auto path = zip("shut/roses.zip", {stored_member("rose.pes", "x")});
  // Anyone may read the zip; no one may write beside it.
  const auto read_and_enter = fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir_.path(), read_and_enter | fs::perms::owner_write);
  fs::permissions(dir_.path() / "shut", read_and_enter);
  std::string error = test::as_unprivileged_user([&] { return unzip_here(path).error(); });
  fs::permissions(dir_.path() / "shut", fs::perms::owner_all);
  EXPECT_EQ(error, "couldn't make the folder: Permission denied (os error 13)");
  EXPECT_EQ(tree(dir_.path()),
            (std::set<std::string>{"shut/", "shut/roses.zip=" + test::read_text(path)}));
}

// --- names -----------------------------------------------------------------------------------

TEST_F(Unzip, NamesThatWouldLeaveTheFolderAreSkipped) {
  std::vector<ZipMember> members;
  const std::vector<std::string> unsafe = {"../evil.pes",
                                           "/evil.pes",
                                           "C:\\evil.pes",
                                           "c:evil.pes",
                                           "\\evil.pes",
                                           "\\\\server\\share\\evil.pes",
                                           "\\\\?\\C:\\evil.pes",
                                           "a/../../evil.pes",
                                           "a\\..\\..\\evil.pes",
                                           "../",
                                           "/tmp/",
                                           std::string("nul\0.pes", 8)};
  for (const std::string& name : unsafe)
    members.push_back(stored_member(name, "evil"));
  members.push_back(stored_member("a\\b.pes", "backslash"));
  members.push_back(stored_member("x/../kept.pes", "climbed back"));
  members.push_back(stored_member("./dot.pes", "dot"));
  auto path = zip("roses.zip", members);
  auto made = unzip_here(path);
  ASSERT_TRUE(made.ok()) << made.error();
  // Only the zip and what lies inside the new folder.
  EXPECT_EQ(tree(dir_.path()),
            (std::set<std::string>{"roses.zip=" + test::read_text(path), "roses/", "roses/a/",
                                   "roses/a/b.pes=backslash", "roses/kept.pes=climbed back",
                                   "roses/dot.pes=dot"}));
}

TEST_F(Unzip, MacSideFoldersAreSkippedWhereverTheyAppear) {
  auto path =
      zip("roses.zip", {folder_member("__MACOSX/"), stored_member("__MACOSX/._rose.pes", "fork"),
                        stored_member("x/__MACOSX_old/y.pes", "old"),
                        stored_member("deep\\__MACOSX\\z.pes", "fork"),
                        stored_member("._rose.pes", "kept"), stored_member("rose.pes", "rose")});
  auto made = unzip_here(path);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(tree(*made), (std::set<std::string>{"._rose.pes=kept", "rose.pes=rose"}));
}

TEST_F(Unzip, FolderEntriesAndTheParentsOfFiles) {
  auto path = zip("roses.zip", {folder_member("folder/"), stored_member("folder/a.pes", "a"),
                                stored_member("alone/deeper/b.pes", "b"), folder_member("Old\\"),
                                folder_member("two\\levels/"), folder_member("folder/"),
                                stored_member("c.pes/", "")});
  auto made = unzip_here(path);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(tree(*made), (std::set<std::string>{"folder/", "folder/a.pes=a", "alone/",
                                                "alone/deeper/", "alone/deeper/b.pes=b", "Old/",
                                                "two/", "two/levels/", "c.pes/"}));
}

TEST_F(Unzip, NothingIsReplaced) {
  auto path =
      zip("roses.zip", {stored_member("dup.pes", "first"), stored_member("dup.pes", "second"),
                        stored_member("A.PES", "upper"), stored_member("a.pes", "lower"),
                        folder_member("sub/"), stored_member("sub", "file over a folder"),
                        stored_member("sub\\", "folder again"), stored_member("a/..", "top")});
  auto made = unzip_here(path);
  ASSERT_TRUE(made.ok()) << made.error();
  // Names that differ in case are different files here.
  EXPECT_EQ(tree(*made),
            (std::set<std::string>{"dup.pes=first", "A.PES=upper", "a.pes=lower", "sub/"}));
}

// --- stops -----------------------------------------------------------------------------------

TEST_F(Unzip, AnEntryThatCantBeOpenedStopsEverything) {
  ZipMember encrypted = stored_member("secret.pes", "x");
  encrypted.flags = test::kZipEncrypted;
  ZipMember skipped_but_encrypted = stored_member("../secret.pes", "x");
  skipped_but_encrypted.flags = test::kZipEncrypted;
  ZipMember unknown = stored_member("odd.pes", "x");
  unknown.method = 14;
  ZipMember aes = stored_member("aes.pes", "x");
  aes.method = 99;
  aes.extra = test::aes_extra(2, "AE", 3, 0);
  ZipMember overlapping = stored_member("copy.pes", "kept");
  overlapping.same_data_as = 0;  // before.pes
  struct Case {
    const char* what;
    ZipMember bad;
    std::string message;
  } cases[] = {
      {"encrypted", encrypted, "zip: unsupported Zip archive: Password required to decrypt file"},
      {"encrypted under a skipped name", skipped_but_encrypted,
       "zip: unsupported Zip archive: Password required to decrypt file"},
      {"unknown method", unknown, "zip: unsupported Zip archive: Compression method not supported"},
      {"AES data, not marked", aes, "zip: provided password is incorrect"},
      {"over an earlier member's data", overlapping,
       "zip: invalid Zip archive: Member overlaps an earlier member"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "case" + std::to_string(++n);
    auto path = zip(name + ".zip", {stored_member("before.pes", "kept"), folder_member("f/"), c.bad,
                                    stored_member("after.pes", "never")});
    EXPECT_EQ(unzip_here(path).error(), c.message) << c.what;
    // What came before it is taken away again, with the folder.
    EXPECT_FALSE(fs::exists(dir_.path() / name)) << c.what;
  }

  auto bytes = zip_file({stored_member("m.pes", "x")});
  bytes[0] = 'X';
  auto broken = dir_.write("broken.zip", bytes);
  EXPECT_EQ(unzip_here(broken).error(), "zip: invalid Zip archive: Invalid local file header");
  EXPECT_FALSE(fs::exists(dir_.path() / "broken"));
}

TEST_F(Unzip, BrokenDataStopsWithThePathAndTakesAwayWhatItWrote) {
  auto data = noise_bytes(30000, 2);
  ZipMember bad_crc = stored_member("sub/bad.pes", data);
  bad_crc.crc = 0x12345678;
  auto deflated = test::deflate_raw(data);
  ZipMember cut = stored_member("cut.pes", data);
  cut.method = 8;
  cut.compressed = std::vector<std::uint8_t>(deflated.begin(), deflated.begin() + 20000);

  auto crc_zip = zip("crc.zip", {bad_crc, stored_member("after.pes", "never")});
  EXPECT_EQ(unzip_here(crc_zip).error(), at("crc/sub/bad.pes") + ": Invalid checksum");
  EXPECT_FALSE(fs::exists(dir_.path() / "crc"));

  auto cut_zip = zip("cut.zip", {stored_member("whole.pes", "whole"), cut});
  EXPECT_EQ(unzip_here(cut_zip).error(), at("cut/cut.pes") + ": incomplete deflate stream");
  EXPECT_FALSE(fs::exists(dir_.path() / "cut"));
  EXPECT_EQ(tree(dir_.path()), (std::set<std::string>{"crc.zip=" + test::read_text(crc_zip),
                                                      "cut.zip=" + test::read_text(cut_zip)}));
}

TEST_F(Unzip, AWriteThatFailsStopsWithThePathAndTakesAwayWhatItWrote) {
  auto path = zip("roses.zip", {stored_member("big.pes", noise_bytes(5000, 10)),
                                stored_member("after.pes", "never")});
  // The system refuses to let a file grow past 1,000 bytes; the signal that would end the
  // program is ignored, so the write fails instead.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto made = unzip_here(path);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(made.error(), at("roses/big.pes") + ": File too large (os error 27)");
  EXPECT_FALSE(fs::exists(dir_.path() / "roses"));
}

TEST_F(Unzip, FoldersAndFilesThatCantBeMade) {
  const std::string long_name(300, 'n');
  struct Case {
    const char* what;
    std::vector<ZipMember> members;
    std::string message;
  } cases[] = {
      {"a file where a folder goes",
       {stored_member("a", "file"), stored_member("a/b.pes", "x")},
       "File exists (os error 17)"},
      {"a file where a folder entry goes",
       {stored_member("a", "file"), folder_member("a/")},
       "File exists (os error 17)"},
      {"a folder name too long",
       {stored_member(long_name + "/b.pes", "x")},
       "File name too long (os error 36)"},
      {"a folder entry too long",
       {folder_member(long_name + "/")},
       "File name too long (os error 36)"},
      {"a file name too long",
       {stored_member("f/" + long_name, "x")},
       at("case5/f/" + long_name) + ": File name too long (os error 36)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    auto path = zip("case" + std::to_string(++n) + ".zip", c.members);
    EXPECT_EQ(unzip_here(path).error(), c.message) << c.what;
  }
}

// --- links planted in the folder -------------------------------------------------------------

TEST_F(Unzip, NothingIsWrittenThroughALink) {
  fs::create_directories(dir_.path() / "outside");
  dir_.write("outside/kept.pes", bytes_of("theirs"));
  fs::create_directories(dir_.path() / "into");
  // A link that points nowhere at a file's path, one to a file, one to a folder outside.
  fs::create_symlink(dir_.path() / "outside/new.pes", dir_.path() / "into/rose.pes");
  fs::create_symlink(dir_.path() / "outside/kept.pes", dir_.path() / "into/kept.pes");
  fs::create_symlink(dir_.path() / "outside", dir_.path() / "into/sub");

  auto bytes = zip_file({stored_member("rose.pes", "mine"), stored_member("kept.pes", "mine"),
                         stored_member("other.pes", "mine")});
  auto archive = ZipArchive::open(memory_zip_source(bytes));
  ASSERT_TRUE(archive.ok()) << archive.error();
  ASSERT_TRUE(unpack_entries(*archive, dir_.path() / "into").ok());
  EXPECT_EQ(tree(dir_.path() / "outside"), std::set<std::string>{"kept.pes=theirs"});
  EXPECT_EQ(test::read_text(dir_.path() / "into/other.pes"), "mine");
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "into/rose.pes"));

  // Folders on the way are never entered through a link either.
  for (auto members :
       {std::vector{stored_member("sub/a.pes", "mine")}, std::vector{folder_member("sub/")},
        std::vector{folder_member("sub/deeper/")}}) {
    auto b = zip_file(members);
    auto a = ZipArchive::open(memory_zip_source(b));
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(unpack_entries(*a, dir_.path() / "into").error(), "File exists (os error 17)");
  }
  EXPECT_EQ(tree(dir_.path() / "outside"), std::set<std::string>{"kept.pes=theirs"});

  // Nor is the folder itself.
  auto a = ZipArchive::open(memory_zip_source(bytes));
  EXPECT_EQ(unpack_entries(*a, dir_.path() / "into/sub").error(),
            "couldn't make the folder: Not a directory (os error 20)");
  EXPECT_EQ(tree(dir_.path() / "outside"), std::set<std::string>{"kept.pes=theirs"});
}

// --- a failure takes away what was made ------------------------------------------------------

// Into a folder that holds things already: only what the unpacking made goes.
TEST_F(Unzip, AFailureTakesAwayOnlyWhatTheUnpackingMade) {
  dir_.write("into/kept/theirs.pes", bytes_of("theirs"));
  fs::create_directories(dir_.path() / "into/empty");
  ZipMember bad = stored_member("kept/new/bad.pes", "x");
  bad.crc = 1;
  auto bytes = zip_file({stored_member("kept/mine.pes", "mine"), folder_member("empty/"),
                         folder_member("made/deeper/"), stored_member("made/a.pes", "a"),
                         stored_member("kept/theirs.pes", "skipped"), bad});
  auto archive = ZipArchive::open(memory_zip_source(bytes));
  ASSERT_TRUE(archive.ok()) << archive.error();
  EXPECT_EQ(unpack_entries(*archive, dir_.path() / "into").error(),
            at("into/kept/new/bad.pes") + ": Invalid checksum");
  EXPECT_EQ(tree(dir_.path() / "into"),
            (std::set<std::string>{"kept/", "kept/theirs.pes=theirs", "empty/"}));
}

// On a real disk with no room left, and on one that can't be written: every file stays as it
// was and nothing new is left, not even the folder.
TEST_F(Unzip, AFullOrReadOnlyDiskLeavesNothingBehind) {
  fs::create_directory(dir_.path() / "disk");
  auto bytes = zip_file({folder_member("sub/"), stored_member("sub/a.dst", noise_bytes(8000, 12)),
                         stored_member("b.dst", noise_bytes(8000, 13))});
  std::string said =
      test::on_small_disk(dir_.path() / "disk", 256, [&](const test::SmallDisk& disk) {
        fs::path path = disk.path() / "z.zip";
        test::write_text(path, std::string(bytes.begin(), bytes.end()));
        std::string out;
        disk.full_then_read_only([&](const std::string& state) {
          auto before = tree(disk.path());
          auto made = unzip_here(path);
          out += state + ": " + (made ? std::string("unpacked") : made.error());
          out += tree(disk.path()) == before ? ", as it was\n" : ", changed\n";
        });
        return out;
      });
  EXPECT_EQ(said, "full: " + at("disk/z/sub/a.dst") +
                      ": No space left on device (os error 28), as it was\n"
                      "read-only: couldn't make the folder: Read-only file system (os error 30), "
                      "as it was\n");
}

// A zip read from memory that, once the unpacking has written `planted_after`, puts a file of
// someone else's beside it: the folder that holds it can't be taken away.
class PlantingSource : public ZipSource {
 public:
  PlantingSource(std::vector<std::uint8_t> bytes, fs::path planted_after, fs::path planted)
      : bytes_(std::move(bytes)),
        inner_(memory_zip_source(bytes_)),
        after_(std::move(planted_after)),
        planted_(std::move(planted)) {}
  std::uint64_t size() const override { return inner_->size(); }
  Result<std::size_t, SystemError> read_at(std::uint64_t offset,
                                           std::span<std::uint8_t> out) const override {
    if (!fs::exists(planted_) && fs::exists(after_)) test::write_text(planted_, "theirs");
    return inner_->read_at(offset, out);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::unique_ptr<ZipSource> inner_;
  fs::path after_;
  fs::path planted_;
};

TEST_F(Unzip, WhatCouldntBeTakenAwayIsSaid) {
  fs::create_directories(dir_.path() / "into");
  ZipMember bad = stored_member("b.pes", noise_bytes(20000, 11));
  bad.crc = 1;
  auto bytes = zip_file({stored_member("sub/a.pes", "a"), bad});
  auto archive = ZipArchive::open(std::make_unique<PlantingSource>(
      bytes, dir_.path() / "into/sub/a.pes", dir_.path() / "into/sub/theirs.txt"));
  ASSERT_TRUE(archive.ok()) << archive.error();
  EXPECT_EQ(unpack_entries(*archive, dir_.path() / "into").error(),
            at("into/b.pes") +
                ": Invalid checksum; what was unpacked so far couldn't all be removed from " +
                at("into") + ": Directory not empty (os error 39)");
  EXPECT_EQ(tree(dir_.path() / "into"), (std::set<std::string>{"sub/", "sub/theirs.txt=theirs"}));
}

// A zip read from memory that, once the unpacking has written both `x.dst` and `sub/y.dst`,
// has another program act in the folder: an editor saves its own x.dst over the new one by a
// rename, and the user moves the new sub folder away and a folder of their own in its place.
class MeddlingSource : public ZipSource {
 public:
  MeddlingSource(std::vector<std::uint8_t> bytes, fs::path scratch)
      : bytes_(std::move(bytes)), inner_(memory_zip_source(bytes_)), scratch_(std::move(scratch)) {}
  std::uint64_t size() const override { return inner_->size(); }
  Result<std::size_t, SystemError> read_at(std::uint64_t offset,
                                           std::span<std::uint8_t> out) const override {
    const fs::path into = scratch_ / "into";
    if (!done_ && fs::exists(into / "x.dst") && fs::exists(into / "sub/y.dst")) {
      done_ = true;
      test::write_text(into / ".x.dst.saving", "the editor's");
      fs::rename(into / ".x.dst.saving", into / "x.dst");
      fs::rename(into / "sub", scratch_ / "moved away");
      fs::rename(scratch_ / "users", into / "sub");
    }
    return inner_->read_at(offset, out);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::unique_ptr<ZipSource> inner_;
  fs::path scratch_;
  mutable bool done_ = false;
};

TEST_F(Unzip, AFailureLeavesWhatAnotherProgramPutUnderTheNamesItMade) {
  fs::create_directories(dir_.path() / "into");
  dir_.write("users/y.dst", bytes_of("the user's"));
  ZipMember bad = stored_member("big.dst", noise_bytes(200000, 14));
  bad.crc = 1;
  auto bytes = zip_file({stored_member("x.dst", "x"), stored_member("sub/y.dst", "y"), bad});
  auto archive = ZipArchive::open(std::make_unique<MeddlingSource>(bytes, dir_.path()));
  ASSERT_TRUE(archive.ok()) << archive.error();
  EXPECT_EQ(unpack_entries(*archive, dir_.path() / "into").error(),
            at("into/big.dst") + ": Invalid checksum");
  EXPECT_EQ(tree(dir_.path() / "into"),
            (std::set<std::string>{"x.dst=the editor's", "sub/", "sub/y.dst=the user's"}));
  // What was moved away is no longer in the folder, so no longer the unpacking's to take.
  EXPECT_EQ(tree(dir_.path() / "moved away"), std::set<std::string>{"y.dst=y"});
}

// The new folder itself, acted on while the unpacking runs: another program saves a file into
// it, and the user moves it away and makes a folder of their own under its name. A failure
// then takes away only what it made, wherever that went, and leaves their folder and file.
TEST_F(Unzip, AFailureLeavesTheNewFolderToWhoeverTookIt) {
  ZipMember bad = stored_member("bad.dst", noise_bytes(20000, 16));
  bad.crc = 1;
  auto path = zip("roses.zip", {stored_member("a.dst", "a"), stored_member("sub/b.dst", "b"), bad});
  const fs::path target = dir_.path() / "roses";
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    std::string stayed;
    std::set<std::string> left;
  } cases[] = {
      {"a file saved into it",
       [&] { test::write_text(target / "theirs.dst", "theirs"); },
       "; what was unpacked so far couldn't all be removed from " + at("roses") +
           ": Directory not empty (os error 39)",
       {"roses/", "roses/theirs.dst=theirs"}},
      {"moved away, and a folder of the user's in its place",
       [&] {
         fs::rename(target, dir_.path() / "moved");
         fs::create_directory(target);
       },
       "",
       {"roses/", "moved/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto made = unzip_here(path, kUnzipLimit, [&](std::size_t entry) {
      if (entry == 2) c.meanwhile();
    });
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), at("roses/bad.dst") + ": Invalid checksum" + c.stayed);
    std::set<std::string> left = tree(dir_.path());
    left.erase("roses.zip=" + test::read_text(path));
    EXPECT_EQ(left, c.left);
    fs::remove_all(target);
    fs::remove_all(dir_.path() / "moved");
  }
}

// A program ended while it unpacks: a child unpacks a zip with a large member and is killed at
// a moment left to chance once its folder is there. No member's name holds a cut file, and what
// a look would list of the folder is only whole members; at most the member that was being
// written is left, under a hidden name the look passes over.
TEST_F(Unzip, AKillLeavesNoMembersNameOnACutFile) {
  const auto big = noise_bytes(8 * kMiB, 15);
  const std::map<std::string, std::string> members = {
      {"a.dst", "first"}, {"big.dst", std::string(big.begin(), big.end())}, {"z/c.dst", "last"}};
  auto bytes = zip_file({stored_member("a.dst", "first"), stored_member("big.dst", big),
                         stored_member("z/c.dst", "last")});
  std::mt19937 chance(63);
  constexpr int kKills = 20;
  int cut_in_two = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const fs::path place = dir_.path() / ("kill " + std::to_string(kill));
    fs::create_directories(place);
    const fs::path path = place / "big.zip";
    test::write_text(path, std::string(bytes.begin(), bytes.end()));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)unzip_here(path);
      ::_exit(0);
    }
    // Killed once a file in its folder holds part of the large member, and then at a moment
    // left to chance; a child that ends first has left everything whole.
    auto part_way = [&] {
      std::error_code error;
      for (auto it = fs::recursive_directory_iterator(place / "big", error);
           !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::uint64_t size = it->is_regular_file(error) ? it->file_size(error) : 0;
        if (!error && size > 0 && size < big.size()) return true;
      }
      return false;
    };
    while (!part_way() && ::waitpid(child, nullptr, WNOHANG) == 0) {
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(chance)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    const fs::path folder = place / "big";
    if (!fs::exists(folder)) continue;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory()) continue;
      const std::string rel = fs::relative(it->path(), folder).string();
      if (it->path().filename().string().starts_with("._")) {
        ++cut_in_two;
        continue;
      }
      ASSERT_TRUE(members.count(rel)) << rel;
      EXPECT_EQ(test::read_text(it->path()) == members.at(rel), true) << rel << " is cut";
    }
    ActivityLog log;
    for (const fs::path& job : walk_place(folder, log, {})) {
      const std::string rel = fs::relative(job, folder).string();
      EXPECT_TRUE(members.count(rel) && test::read_text(job) == members.at(rel)) << rel;
    }
  }
  // Kills that found the large member part way: without them the test would tell nothing.
  EXPECT_GT(cut_in_two, 0);
}

// --- the 4 GiB limit, lowered --------------------------------------------------------------

TEST_F(Unzip, TheTotalMayReachTheLimitButNotPassIt) {
  auto sixty = noise_bytes(60, 3);
  auto forty = noise_bytes(40, 4);
  auto forty_one = noise_bytes(41, 5);
  auto exact =
      zip("exact.zip", {stored_member("a.pes", sixty), folder_member("f/"),
                        stored_member("../skipped.pes", noise_bytes(500, 6)),
                        stored_member("a.pes", noise_bytes(500, 7)),  // skipped: there already
                        deflated_member("f/b.pes", forty)});
  auto made = unzip_here(exact, 100);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(test::read_text(*made / "f/b.pes").size(), 40u);

  auto over = zip("over.zip", {stored_member("a.pes", sixty), deflated_member("f/b.pes", forty_one),
                               stored_member("c.pes", "never")});
  EXPECT_EQ(unzip_here(over, 100).error(), "the zip unpacks to more than 4 GB: stopped");
  EXPECT_FALSE(fs::exists(dir_.path() / "over"));

  // One member over the limit alone; an empty member at the limit still unpacks.
  auto alone = zip("alone.zip", {stored_member("big.pes", noise_bytes(101, 8))});
  EXPECT_EQ(unzip_here(alone, 100).error(), "the zip unpacks to more than 4 GB: stopped");
  EXPECT_FALSE(fs::exists(dir_.path() / "alone"));
  auto at_limit = zip("at_limit.zip", {stored_member("full.pes", noise_bytes(100, 9)),
                                       stored_member("empty.pes", "")});
  ASSERT_TRUE(unzip_here(at_limit, 100).ok());
}

TEST_F(Unzip, AMemberLyingAboutItsSizeIsReadOnlyOnePastTheLimit) {
  // 100,000 bytes declared as 10, whose CRC is wrong: reading to its end would say so, but the
  // copy stops one byte past the limit, long before.
  ZipMember liar = deflated_member("liar.pes", std::vector<std::uint8_t>(100000, 'z'));
  liar.declared_size = 10;
  liar.crc = 1;
  auto path = zip("liar.zip", {liar});
  EXPECT_EQ(unzip_here(path, 20000).error(), "the zip unpacks to more than 4 GB: stopped");
  EXPECT_FALSE(fs::exists(dir_.path() / "liar"));
  // With room for it all, its end is reached and its CRC checked.
  EXPECT_EQ(unzip_here(path, 200000).error(), at("liar/liar.pes") + ": Invalid checksum");
}

}  // namespace
}  // namespace skein
