/*
 * Checks the commands that act on zips and folders: opening a document packed beside the designs,
 * unzipping in place, and showing a file in its folder. The fixture writes a real zip and lists
 * one design from it, since open_doc and unzip_here work only on what the records list. Outcomes
 * are read from the disk, from what the test desktop was asked to open or show, and from the
 * activity log. An unzip that succeeds also starts a scan, so those tests wait for "scan-done"
 * before they end.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "backend/commands.h"
#include "common/text.h"
#include "kit/app.h"
#include "kit/files.h"
#include "kit/jef.h"
#include "kit/zip.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

// FNV-1a 64 written out here, so the folder name is checked against the rule, not the code.
std::string readme_key(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The bytes have to be unsigned: a plain char above 0x7f may be negative, and widening it would
  // set the upper bits of the hash.
  for (unsigned char c : text) {
    // The exclusive or comes before the multiplication, which is what makes it the 1a form. The
    // product wraps modulo 2^64, as the rule wants.
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return fmt::format("{:016x}", h);
}

class ZipCommands : public testing::Test {
 protected:
  void SetUp() override {
    zip =
        files.write("roses.zip", test::zip_file({
                                     test::stored_member("Instructions/Read me.txt", "stitch it"),
                                     test::stored_member("docs\\notes.pdf", "%PDF"),
                                     test::stored_member("rose.jef", test::jef_fill_design(50, 1)),
                                 }));
    Found member = new_found(zip, FoundKind::Design, "jef", 10, 0);
    member.inner = "rose.jef";
    member.summary = Summary{};
    // "gone.txt" is listed but not in the zip, and "rose.jef" is in the zip but not listed here;
    // the refusals below use both. The backslash stays as the zip has it.
    member.docs = {"Instructions/Read me.txt", "docs\\notes.pdf", "gone.txt"};
    test::set_records(app.shared(), {member});
  }

  test::ScratchDir files;
  test::TestApp app;
  fs::path zip;
};

TEST_F(ZipCommands, OpenDocWritesTheCopyAndOpensIt) {
  ASSERT_TRUE(open_doc(app.handle, zip.native(), "Instructions/Read me.txt"));
  // The hash takes in the zip's path and the full entry name, while the copy is named by the
  // entry's last piece. Documents of the same name from different zips or inner folders therefore
  // don't overwrite each other.
  std::string key = readme_key(zip.native() + "|0|0|Instructions/Read me.txt");
  fs::path copy = app.data.path() / "readme" / key / "Read me.txt";
  EXPECT_EQ(test::read_text(copy), "stitch it");
  // The address has the space as %20, while the log lines below keep the name as people read it.
  EXPECT_EQ(app.desktop->opened(),
            std::vector<std::string>{"file://" + (app.data.path() / "readme" / key).native() +
                                     "/Read%20me.txt"});
  auto events = activity_snapshot(*app.shared().log);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, "opened Read me.txt from " + zip.native());
  EXPECT_EQ(events[0].user, "Opened Read me.txt");

  // Again: the same file, rewritten.
  { std::ofstream(copy) << "changed"; }
  ASSERT_TRUE(open_doc(app.handle, zip.native(), "Instructions/Read me.txt"));
  EXPECT_EQ(test::read_text(copy), "stitch it");

  // The same zip by another spelling of its path; the folder follows the text as sent.
  std::string doubled = zip.parent_path().native() + "//roses.zip";
  // The doubled slash still finds the record but gives another hash, so another folder. The
  // backslash counts as a separator when the copy is named, hence "notes.pdf".
  ASSERT_TRUE(open_doc(app.handle, doubled, "docs\\notes.pdf"));
  fs::path pdf =
      app.data.path() / "readme" / readme_key(doubled + "|0|0|docs\\notes.pdf") / "notes.pdf";
  EXPECT_EQ(test::read_text(pdf), "%PDF");
}

TEST_F(ZipCommands, OpenDocRefusals) {
  struct Case {
    std::string path;
    std::string entry;
    std::string error;
  };
  // Three ways to fail: an entry that is in the zip but not among the record's documents, a listed
  // entry asked of another zip, and a listed entry that the zip doesn't hold.
  for (const Case& c : std::vector<Case>{
           {zip.native(), "rose.jef", "That file isn't in the zip's list."},
           {(files.path() / "other.zip").native(), "docs\\notes.pdf",
            "That file isn't in the zip's list."},
           {zip.native(), "gone.txt", "looks damaged, or is a kind Corvane can't read yet"},
       }) {
    auto opened = open_doc(app.handle, c.path, c.entry);
    ASSERT_FALSE(opened) << c.entry;
    EXPECT_EQ(opened.error(), c.error);
  }
  EXPECT_TRUE(app.desktop->opened().empty());
  // Not even an empty folder may be left, including for "gone.txt", where the failure shows only
  // once the zip is read.
  EXPECT_FALSE(fs::exists(app.data.path() / "readme"));

  app.desktop->fail_opening("no application for text/plain");
  auto failed = open_doc(app.handle, zip.native(), "Instructions/Read me.txt");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Couldn't open it: no application for text/plain");
  // The three refusals and the failed opening together leave one event.
  EXPECT_EQ(activity_snapshot(*app.shared().log).size(), 1u);
}

TEST_F(ZipCommands, UnzipHereNeverWritesThroughAPlantedLink) {
  fs::path outside = files.path() / "outside";
  fs::create_directories(outside);
  // The ending is in capitals and must still be dropped for the folder's name. The second member
  // would land beside the new folder if its ".." were followed.
  fs::path letters = files.write(
      "Letters.ZIP", test::zip_file({test::stored_member("A.jef", test::jef_fill_design(50, 2)),
                                     test::stored_member("../escaped.txt", "out")}));
  // The folder the zip would unpack into is taken by a link that leads elsewhere.
  fs::create_symlink(outside, files.path() / "Letters");
  Found record = new_found(letters, FoundKind::Alphabet, "zip", 10, 0);
  test::add_record(app.shared(), record);
  app.shared().places = {files.path()};

  auto unpacked = unzip_here(app.handle, letters.native());
  ASSERT_TRUE(unpacked) << unpacked.error();
  // A link counts as a taken name even though it leads to an empty folder, so the next free name
  // is used.
  fs::path folder = files.path() / "Letters (2)";
  EXPECT_EQ(unpacked.value(), folder.native());
  EXPECT_TRUE(fs::is_regular_file(folder / "A.jef"));
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(files.path() / "escaped.txt"));
  // The scan that follows may log at any moment, so only events of the Files category are counted.
  std::vector<ActivityEvent> events;
  for (const ActivityEvent& e : activity_snapshot(*app.shared().log))
    if (e.category == ActivityCategory::Files) events.push_back(e);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, "unzipped " + letters.native() + " into " + folder.native());
  EXPECT_EQ(events[0].user, "Unzipped into the folder Letters (2)");
  // A look starts so that the unpacked designs are found.
  EXPECT_TRUE(app.events->wait_for("scan-done", 1));
  app.settle();
}

TEST_F(ZipCommands, UnzipHereOnlyOfListedZips) {
  fs::path unlisted = files.write("unlisted.zip", test::zip_file({}));
  fs::path design = files.write("rose.jef", test::jef_fill_design(50, 3));
  Found loose = new_found(design, FoundKind::Design, "jef", 10, 0);
  loose.summary = Summary{};
  test::add_record(app.shared(), loose);
  // The first is a real zip without a record, the second has a record but is a loose design;
  // neither is enough.
  for (const fs::path& path : {unlisted, design}) {
    auto unpacked = unzip_here(app.handle, path.native());
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error(), "That zip isn't in Skeinview's list.");
  }
  // Listed, but broken since: the unpacking's own words.
  { std::ofstream(zip, std::ios::trunc) << "not a zip any more"; }
  auto broken = unzip_here(app.handle, zip.native());
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("zip"), std::string::npos) << broken.error();
  // A failed unzip changes nothing that would need a new scan, and it leaves no event.
  EXPECT_EQ(app.events->count("scan-done"), 0);
  EXPECT_TRUE(activity_snapshot(*app.shared().log).empty());
}

// The file manager refuses; the fall-back opens a folder and never the file.
class NoFileManager final : public Desktop {
 public:
  std::optional<fs::path> pick_folder() override { return std::nullopt; }
  std::optional<fs::path> pick_save_path(const SaveDialog&) override { return std::nullopt; }
  Result<void> open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  // Notes the file before failing, so a test can tell that the file manager was asked first.
  Result<void> show_item(const fs::path& file) override {
    shown.push_back(file);
    return fail("org.freedesktop.FileManager1 was not provided by any .service files");
  }
  std::vector<std::string> opened;
  std::vector<fs::path> shown;
};

TEST_F(ZipCommands, ShowInFolderSelectsTheFile) {
  // The file doesn't exist, and it is still handed to the desktop as it is.
  fs::path rose = files.path() / "no longer there.jef";
  show_in_folder(app.handle, rose.native());
  EXPECT_EQ(app.desktop->shown(), std::vector<fs::path>{rose});
  EXPECT_TRUE(app.desktop->opened().empty());
  auto events = activity_events(*app.shared().log);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, "show in folder: " + rose.native());
  EXPECT_FALSE(events[0].user);
}

TEST_F(ZipCommands, ShowInFolderFallsBackToTheFolderOnly) {
  auto desktop = std::make_shared<NoFileManager>();
  // The handle now uses this desktop and no longer the one in `app.desktop`, so the checks read
  // the local one.
  app.handle.desktop = desktop;
  // Opening a .desktop file can start a program, which is why the fall-back may open nothing but
  // the folder.
  fs::path launcher = files.write("run me.desktop", test::bytes_of("[Desktop Entry]"));
  show_in_folder(app.handle, launcher.native());
  EXPECT_EQ(desktop->opened, std::vector<std::string>{"file://" + files.path().native()});
  // A "folder" that is a file is not opened either.
  show_in_folder(app.handle, (launcher / "inside").native());
  show_in_folder(app.handle, "/");
  // Three requests reached the file manager, but only the first had a folder to fall back to; the
  // file posing as a folder and the root opened nothing.
  EXPECT_EQ(desktop->opened.size(), 1u);
  EXPECT_EQ(desktop->shown.size(), 3u);
}

TEST_F(ZipCommands, AZipWhoseNameIsNotUtf8IsFoundByItsText) {
  // The page knows the zip only by its text, U+FFFD in place of the Latin-1 byte.
  fs::path cafe = files.path() / "caf\xe9.zip";
  fs::copy_file(zip, cafe);
  // Works on a copy, since the installed list is const, and then replaces the list, so the zip
  // with the plain name is no longer in it.
  Found member = app.shared().found->at(0);
  member.path = cafe;
  test::set_records(app.shared(), {member});
  app.shared().places = {files.path()};
  // This text names no file on the disk. The commands have to find the record whose path decodes
  // to it and use that record's own path.
  const std::string text = decode_lossy(cafe.native());

  ASSERT_TRUE(open_doc(app.handle, text, "Instructions/Read me.txt"));
  std::string key = readme_key(text + "|0|0|Instructions/Read me.txt");
  EXPECT_EQ(test::read_text(app.data.path() / "readme" / key / "Read me.txt"), "stitch it");

  show_in_folder(app.handle, text);
  // The desktop gets the real path with its original byte, not the text the page sent.
  EXPECT_EQ(app.desktop->shown(), std::vector<fs::path>{cafe});

  auto unpacked = unzip_here(app.handle, text);
  ASSERT_TRUE(unpacked) << unpacked.error();
  // The unpacking names its folder by the zip's stem as text.
  const fs::path folder = decode_lossy((files.path() / "caf\xe9").native());
  EXPECT_EQ(unpacked.value(), folder.native());
  EXPECT_TRUE(fs::is_regular_file(folder / "rose.jef"));
  // The unzipping's look through the place logs too; the files' own lines are these.
  std::vector<ActivityEvent> events;
  for (const ActivityEvent& e : activity_snapshot(*app.shared().log))
    if (e.category == ActivityCategory::Files) events.push_back(e);
  // The opened document and the unzipping, in that order; showing the file in between adds nothing
  // to these.
  ASSERT_EQ(events.size(), 2u);
  // The logs name the path as the page sent it.
  EXPECT_EQ(events[1].detail, "unzipped " + text + " into " + unpacked.value());
  EXPECT_TRUE(app.events->wait_for("scan-done", 1));
  app.settle();
}

}  // namespace
}  // namespace skein
