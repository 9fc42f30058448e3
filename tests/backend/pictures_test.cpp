/*
 * Checks how a picture is drawn for a record in the app's list and how it is saved as a PNG. Each
 * test writes files into a scratch folder, puts records for them into the shared state with
 * index(), then asks by path through draw_picture, the picture command or save_picture and
 * compares the PNG, the name or the exact error text. Files and records are made separately, so a
 * test can let them disagree, as when a file is gone or has grown since it was listed. The saving
 * tests queue the save dialog's answer before they call save_picture, then look at the disk and
 * the activity log.
 */
#include "backend/pictures.h"

#include <gtest/gtest.h>

#include <chrono>

#include <fstream>
#include <iterator>

#include "backend/commands.h"
#include "codec/png.h"
#include "common/text.h"
#include "kit/app.h"
#include "kit/files.h"
#include "kit/images.h"
#include "kit/jef.h"
#include "kit/png.h"
#include "kit/svg.h"
#include "kit/zip.h"
#include "scan/inspect.h"
#include "scan/inspect_zip.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

// Expected when the asked path and inner name do not lead to exactly one shown record. The tests
// compare these texts word for word, so a change of wording in the program has to be made here
// too.
constexpr const char* kNotListed = "That design isn't in Skeinview's list.";
// Expected when the record was found but no picture came of it: an alphabet whose first three
// entries all fail, a listed file with no picture inside, or artwork that overran its time.
constexpr const char* kCouldNotDraw = "Couldn't draw it.";
// Expected when the bytes can't be turned into a design, and also when no reader fits the file's
// extension or the zip has no such member.
constexpr const char* kDamaged = "looks damaged, or is a kind Corvane can't read yet";

// Makes a record as a successful look leaves it. The summary or art is what makes it count as
// shown: a design record built by new_found alone is refused by the lookup. A Listed record gets
// neither and can still be drawn.
Found shown(const fs::path& path, FoundKind kind, std::string format) {
  Found f = new_found(path, kind, std::move(format), 10, 0);
  if (kind == FoundKind::Design) f.summary = Summary{};
  if (kind == FoundKind::Artwork) f.art = Art{};
  return f;
}

// The record's path is the zip's own and the member's name sits in inner, so a request has to give
// both to find it.
Found member_of(const fs::path& zip, std::string inner) {
  Found f = shown(zip, FoundKind::Design, "jef");
  f.inner = std::move(inner);
  return f;
}

// An alphabet record has no inner name, so it is asked for by the zip's path alone. The picture is
// drawn from entries, while the letters stay A to D even when a test passes fewer entries.
Found alphabet_of(const fs::path& zip, std::vector<std::string> entries,
                  std::optional<std::string> name) {
  Found f = new_found(zip, FoundKind::Alphabet, "zip", 10, 0);
  f.alphabet = Alphabet{{"A", "B", "C", "D"}, std::move(entries), {"jef"}, {}};
  f.name = std::move(name);
  return f;
}

// The encoder's result is used without a check, so w and h must be a size it accepts.
std::vector<std::uint8_t> png_of(std::uint32_t w, std::uint32_t h) {
  return *encode_png(test::test_rgb(w, h), w, h, PngPixels::Rgb8);
}

// The members are built in the order they are declared and destroyed in reverse, so the scratch
// folder is there before the app starts and is removed after the app has ended.
class Pictures : public testing::Test {
 protected:
  // No drawing races the clock on a busy machine but the one that overruns on purpose.
  Pictures() { app.shared().picture_time = std::chrono::hours(1); }

  fs::path file(std::string_view name, std::span<const std::uint8_t> bytes) {
    return files.write(name, bytes);
  }
  // A second call within a test swaps the list, which lets one zip be tried under several
  // different records.
  void index(std::vector<Found> records) { test::set_records(app.shared(), std::move(records)); }
  // Goes to draw_picture directly, without the command around it, so that a test sees the
  // picture's name beside its bytes. The path is passed as its raw bytes, not as decoded text.
  Result<DrawnPicture> draw(const fs::path& path, std::optional<std::string> inner = {},
                            std::uint32_t size = 256) {
    return draw_picture(app.shared(), path.native(), inner, size);
  }
  // A failed drawing or an unreadable PNG gives 0, a side no test expects, so the comparison fails
  // instead of the test crashing. The height is not looked at.
  static std::uint32_t side_of(const Result<DrawnPicture>& drawn) {
    if (!drawn) return 0;
    auto png = test::decode_png(drawn->png);
    return png ? png->width : 0;
  }

  test::ScratchDir files;
  test::TestApp app;
  const std::vector<std::uint8_t> design = test::jef_fill_design(2000, 1);
};

TEST_F(Pictures, SideIsKeptWithinItsBounds) {
  fs::path rose = file("Rose.JEF", design);
  index({shown(rose, FoundKind::Design, "jef")});
  // Pairs of the side asked for and the side received. The bounds are 64 and 4096: 0 is raised to
  // 64, 10000 is lowered to 4096, and 300 passes through as it is.
  for (auto [asked, side] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {0, 64}, {64, 64}, {300, 300}, {4096, 4096}, {10000, 4096}}) {
    auto drawn = draw(rose, std::nullopt, asked);
    ASSERT_TRUE(drawn) << drawn.error();
    EXPECT_EQ(side_of(drawn), side) << asked;
    EXPECT_EQ(drawn->name, "Rose");
  }
}

// The path may be spelled with a doubled slash or a "/./" step and still fit its record, but the
// letter case has to be the same.
TEST_F(Pictures, FindsOnlyShownRecordsAtTheSamePath) {
  fs::path rose = file("Rose.jef", design);
  fs::path refused = file("empty.jef", {});
  // Without a summary the record is in the list but not shown, so asking for it has to answer just
  // as an unknown path does.
  Found refused_record = new_found(refused, FoundKind::Design, "jef", 0, 0);
  fs::path zip = file("set.zip", test::zip_file({test::stored_member("a.jef", design)}));
  index({shown(rose, FoundKind::Design, "jef"), refused_record, member_of(zip, "a.jef")});

  EXPECT_TRUE(draw(rose.parent_path().native() + "//Rose.jef"));
  EXPECT_TRUE(draw(rose.parent_path().native() + "/./Rose.jef"));
  EXPECT_TRUE(draw(zip, "a.jef"));
  struct Miss {
    fs::path path;
    std::optional<std::string> inner;
  };
  // Five near misses: another letter case, a record that isn't shown, a zip asked for without its
  // member, a member that has no record, and a plain file asked for with an inner name.
  for (const Miss& miss : std::vector<Miss>{{rose.parent_path() / "rose.jef", {}},
                                            {refused, {}},
                                            {zip, {}},
                                            {zip, "b.jef"},
                                            {rose, "Rose.jef"}}) {
    auto drawn = draw(miss.path, miss.inner);
    ASSERT_FALSE(drawn) << miss.path;
    EXPECT_EQ(drawn.error(), kNotListed);
  }
}

TEST_F(Pictures, NamesAndKinds) {
  auto art = test::as_bytes(test::svg_doc(R"(<rect width="50" height="50" fill="red"/>)"));
  // A leading dot starts the name, not an extension, so this file has none. Its bytes are a design
  // that draws under other names, which leaves the missing extension as the reason for the
  // failure.
  fs::path hidden = file(".hidden", design);
  // Only the last extension is dropped for the picture's name, so "a.b.c.SVG" gives "a.b.c". For a
  // zip member the folder goes too: "letters/A.jef" gives "A".
  fs::path svg = file("a.b.c.SVG", art);
  fs::path zip = file("letters.zip", test::zip_file({test::stored_member("letters/A.jef", design),
                                                     test::stored_member("B.JEF", design)}));
  Found hidden_record = shown(hidden, FoundKind::Design, "");
  index({hidden_record, shown(svg, FoundKind::Artwork, "svg"), member_of(zip, "letters/A.jef"),
         member_of(zip, "B.JEF")});
  // No extension: no reader for it.
  auto no_reader = draw(hidden);
  ASSERT_FALSE(no_reader);
  EXPECT_EQ(no_reader.error(), kDamaged);

  auto artwork = draw(svg);
  ASSERT_TRUE(artwork) << artwork.error();
  EXPECT_EQ(artwork->name, "a.b.c");
  auto a = draw(zip, "letters/A.jef");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->name, "A");
  auto b = draw(zip, "B.JEF");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->name, "B");
}

TEST_F(Pictures, AlphabetRowsTakeTheFirstThreeEntries) {
  // Three bytes that are no design, so the entry that uses them can't be drawn.
  std::vector<std::uint8_t> broken = {1, 2, 3};
  fs::path zip = file(
      "abc.zip",
      test::zip_file({test::stored_member("A.jef", broken), test::stored_member("B.jef", design),
                      test::stored_member("C.jef", design), test::stored_member("D.jef", design)}));
  // The first three entries are A, B and C. A can't be drawn, B and C can, and that is enough for
  // a picture.
  index({alphabet_of(zip, {"A.jef", "B.jef", "C.jef", "D.jef"}, "Script")});
  auto two = draw(zip);
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->name, "Script");
  EXPECT_EQ(side_of(two), 256u);

  // Here the first three are broken, missing and broken again. D.jef would draw, but it is the
  // fourth entry and is not tried in their place, so the whole picture fails.
  index({alphabet_of(zip, {"A.jef", "gone.jef", "A.jef", "D.jef"}, std::nullopt)});
  auto none = draw(zip);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kCouldNotDraw);

  // One entry is enough. A record without a name is called "alphabet", not after its zip file.
  index({alphabet_of(zip, {"B.jef"}, std::nullopt)});
  auto unnamed = draw(zip);
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->name, "alphabet");
}

// The picture command draws a design, an artwork and an alphabet as the scan drew the picture
// it cached, at the same side.
TEST_F(Pictures, DrawsWhatTheScanCaches) {
  auto art = test::as_bytes(test::svg_doc(R"(<circle cx="25" cy="25" r="20" fill="teal"/>)"));
  std::vector<test::ZipMember> letters;
  // Twelve letters, A to L, whose first size argument grows by 40 each time, from 300 for A to 740
  // for L. The drawings differ, so a picture made from other letters than the scan took can be
  // told apart.
  for (char c = 'A'; c <= 'L'; ++c)
    letters.push_back(test::stored_member(std::string(1, c) + ".jef",
                                          test::jef_fill_design(300 + 40 * (c - 'A'), 1)));
  fs::path rose = file("Rose.jef", design);
  fs::path circle = file("circle.svg", art);
  fs::path font = file("Script Font.zip", test::zip_file(letters));

  ScanOptions options;
  options.thumbs = files.path() / "thumbs";
  fs::create_directories(*options.thumbs);
  // Has to be the side asked of draw() below, or the bytes could not match.
  options.side = 256;
  ActivityLog log;
  std::vector<Found> records = {inspect_file(rose, options, log),
                                inspect_file(circle, options, log)};
  std::vector<Found> zipped = inspect_zip(font, options, log);
  // These are assertions because front() on an empty vector is undefined, and because only the
  // first record is kept: it has to be the alphabet, not one of the letters.
  ASSERT_FALSE(zipped.empty());
  ASSERT_EQ(zipped.front().kind, FoundKind::Alphabet);
  records.push_back(zipped.front());
  index(records);

  for (const Found& record : records) {
    // The same checks run for three records, so the path is added to any failure message to tell
    // which one it was.
    SCOPED_TRACE(record.path.native());
    ASSERT_TRUE(record.thumb);
    auto drawn = draw(record.path, std::nullopt, 256);
    ASSERT_TRUE(drawn) << drawn.error();
    // The files are compared byte for byte, so both ways must agree on the PNG encoding as well as
    // on the drawing.
    EXPECT_EQ(std::string(drawn->png.begin(), drawn->png.end()), test::read_text(*record.thumb));
  }
}

TEST_F(Pictures, OtherProgramsFilesShowTheirOwnPicture) {
  // One byte goes in front of the PNG, so the picture has to be found inside the file and not just
  // at its start.
  std::vector<std::uint8_t> with_picture = {'x'};
  auto inner = png_of(30, 10);
  with_picture.insert(with_picture.end(), inner.begin(), inner.end());
  fs::path jdx = file("rose.jdx", with_picture);
  // These bytes draw as a design under the name .jef, but a Listed record is not drawn from its
  // stitches, and there is no picture inside to show.
  fs::path emb = file("rose.emb", design);
  index({shown(jdx, FoundKind::Listed, "jdx"), shown(emb, FoundKind::Listed, "emb")});
  // The side asked for is 512 and the answer is 30 by 10: a file's own picture is handed over at
  // its own size, without scaling and without the lower bound of 64.
  auto own = draw(jdx, std::nullopt, 512);
  ASSERT_TRUE(own) << own.error();
  auto png = test::decode_png(own->png);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 30u);
  EXPECT_EQ(png->height, 10u);
  auto none = draw(emb);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kCouldNotDraw);
}

// The list says that every one of these records can be shown, while the disk says otherwise. Each
// case has to end in its own reason and not in a drawing of stale data.
TEST_F(Pictures, FilesThatChangedSinceTheLastLook) {
  fs::path gone = files.path() / "gone.jef";
  fs::path empty = file("empty.jef", {});
  fs::path huge = file("huge.jef", design);
  // One byte over 8 MiB. Growing the file adds zeros after a valid design, so its size is what
  // gets it refused.
  fs::resize_file(huge, 8 * 1024 * 1024 + 1);
  fs::path huge_art = file("huge.svg", {});
  // Artwork has a higher limit, so this file is one byte over 16 MiB. The message is the same as
  // for a design.
  fs::resize_file(huge_art, 16 * 1024 * 1024 + 1);
  fs::path zip = file("set.zip", test::zip_file({test::stored_member("b.jef", design)}));
  // The last record names a.jef, but the zip holds only b.jef, as if the archive had been replaced
  // after the look.
  index({shown(gone, FoundKind::Design, "jef"), shown(empty, FoundKind::Design, "jef"),
         shown(huge, FoundKind::Design, "jef"), shown(huge_art, FoundKind::Artwork, "svg"),
         member_of(zip, "a.jef")});
  struct Case {
    fs::path path;
    std::optional<std::string> inner;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {gone, {}, "No such file or directory (os error 2)"},
           {empty, {}, "the file is empty"},
           {huge, {}, "too large to be a design"},
           {huge_art, {}, "too large to be a design"},
           {zip, "a.jef", kDamaged},
       }) {
    auto drawn = draw(c.path, c.inner);
    ASSERT_FALSE(drawn) << c.path;
    EXPECT_EQ(drawn.error(), c.error) << c.path;
  }
}

TEST_F(Pictures, PictureCommandAnswersThePng) {
  fs::path rose = file("Rose.jef", design);
  index({shown(rose, FoundKind::Design, "jef")});
  // The command answers the PNG bytes alone, without the name that draw_picture gives, so the
  // result goes straight to the decoder.
  auto png = picture(app.handle, rose.native(), std::nullopt, 128);
  ASSERT_TRUE(png) << png.error();
  auto back = test::decode_png(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 128u);
}

TEST_F(Pictures, ADesignWhoseNameIsNotUtf8IsFoundByItsText) {
  // An old stick's Latin-1 name: the page holds it only as its text, with U+FFFD.
  fs::path cafe = file("caf\xe9.jef", design);
  index({shown(cafe, FoundKind::Design, "jef")});
  // The byte E9 is not valid UTF-8 here and becomes U+FFFD, which is the three bytes EF BF BD. The
  // text is therefore no longer the path on disk, and the lookup has to compare it with each
  // record's own text.
  const std::string text = decode_lossy(cafe.native());
  auto drawn = draw(text);
  ASSERT_TRUE(drawn) << drawn.error();
  EXPECT_EQ(drawn->name, "caf\xef\xbf\xbd");
  EXPECT_TRUE(picture(app.handle, text, std::nullopt, 64));

  // Two files whose names read alike: the text names neither.
  fs::path other = file("caf\xe8.jef", design);
  // The bytes E8 and E9 both turn into U+FFFD, so one text fits both records. Taking either could
  // show the wrong design, so the answer is the same as for no match.
  index({shown(cafe, FoundKind::Design, "jef"), shown(other, FoundKind::Design, "jef")});
  auto ambiguous = draw(text);
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(ambiguous.error(), kNotListed);
}

class SavePicture : public Pictures {
 protected:
  // Gives an empty vector when the file can't be opened, so two missing files would compare as
  // equal. Decode one of them first, as the tests here do. The parameter hides the fixture's
  // file() inside this function.
  std::vector<std::uint8_t> saved(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(SavePicture, AsksWhereAndWritesTheWholePicture) {
  fs::path jef = file("Rose.jef", design);
  index({shown(jef, FoundKind::Design, "jef")});
  fs::path target = files.path() / "out" / "saved.png";
  fs::create_directories(target.parent_path());
  {
    // The target exists beforehand, and the inner block closes the stream so that the old text is
    // on disk before the save begins.
    std::ofstream old(target);
    old << "an older file";
  }
  // Taken before the save: writing into the old file would keep this number, while putting a new
  // file in its place changes it.
  const auto old_inode = test::inode_of(target);
  app.desktop->answer_save_path(target);
  bool unlocked = false;
  // Runs while the dialog is open. If the lock can be taken then, the command isn't holding it
  // while the user makes a choice, and other work on the state can go on. It is released at once,
  // since the next to lock it would otherwise wait forever.
  app.desktop->while_dialog_open([&] {
    unlocked = app.shared().state_lock.try_lock();
    if (unlocked) app.shared().state_lock.unlock();
  });
  auto saved = save_picture(app.handle, jef.native(), std::nullopt);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved.value(), target.native());
  EXPECT_TRUE(unlocked);

  auto dialogs = app.desktop->save_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Save the picture");
  // The suggestion is the picture's name, without the design's extension, plus ".png".
  EXPECT_EQ(dialogs[0].suggested_name, "Rose.png");
  EXPECT_EQ(dialogs[0].filter_name, "PNG picture");
  EXPECT_EQ(dialogs[0].patterns, std::vector<std::string>{"*.png"});
  EXPECT_TRUE(dialogs[0].confirm_overwrite);

  std::ifstream in(target, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto png = test::decode_png(bytes);
  ASSERT_TRUE(png);
  // The caller gives no side when saving. The saved picture is 1600 wide, whatever size the page
  // shows.
  EXPECT_EQ(png->width, 1600u);
  // A file with one name is replaced by the new one, which leaves nothing else beside it.
  EXPECT_NE(test::inode_of(target), old_inode);
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
            1);

  auto events = activity_snapshot(*app.shared().log);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].user, "Saved a picture of Rose");
  EXPECT_EQ(events[0].detail, "picture saved: " + target.native());
}

TEST_F(SavePicture, CancelledFailedOrUndrawable) {
  fs::path rose = file("Rose.jef", design);
  index({shown(rose, FoundKind::Design, "jef")});

  app.desktop->answer_save_path(std::nullopt);
  auto cancelled = save_picture(app.handle, rose.native(), std::nullopt);
  ASSERT_TRUE(cancelled);
  // Closing the dialog is no failure: the command succeeds but holds no path.
  EXPECT_FALSE(cancelled.value());

  app.desktop->answer_save_path(files.path() / "no such folder" / "x.png");
  auto unwritable = save_picture(app.handle, rose.native(), std::nullopt);
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(), "Couldn't save it: No such file or directory (os error 2)");

  // A design that isn't in the list fails before any dialog opens, which is why the count below is
  // two after three calls.
  auto missing = save_picture(app.handle, (files.path() / "other.jef").native(), std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kNotListed);

  EXPECT_EQ(app.desktop->save_dialogs().size(), 2u);
  EXPECT_TRUE(activity_snapshot(*app.shared().log).empty());
  // The save doesn't create a folder that the chosen path lacks.
  EXPECT_FALSE(fs::exists(files.path() / "no such folder"));
}

TEST_F(SavePicture, WritesIntoTheChosenFileKeepingItsModeLinksAndIdentity) {
  fs::path rose = file("Rose.jef", design);
  index({shown(rose, FoundKind::Design, "jef")});

  // A file the user shares with others, with a second name elsewhere.
  fs::path target = files.write("shared/rose.png", test::bytes_of("an older picture"));
  fs::path other_name = files.path() / "rose-too.png";
  // With a second name on the same file, the picture has to be written into that file. A new file
  // put under the first name would leave the other name with the older picture.
  fs::create_hard_link(target, other_name);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  const auto inode = test::inode_of(target);
  app.desktop->answer_save_path(target);
  auto written = save_picture(app.handle, rose.native(), std::nullopt);
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(test::decode_png(saved(target)));
  EXPECT_EQ(test::inode_of(target), inode);
  // Both names still lead to one file, so the second shows the new picture too.
  EXPECT_EQ(saved(other_name), saved(target));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  // A link chosen in the dialog stays a link; its file takes the picture.
  fs::path link = files.path() / "latest.png";
  fs::create_symlink(target, link);
  // Emptied so that the PNG decoded below can only have come from the second save, through the
  // link.
  fs::resize_file(target, 0);
  app.desktop->answer_save_path(link);
  ASSERT_TRUE(save_picture(app.handle, rose.native(), std::nullopt));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(test::decode_png(saved(target)));
  EXPECT_EQ(activity_snapshot(*app.shared().log).size(), 2u);
}

TEST_F(SavePicture, ADeviceIsRefusedWithTheSystemsWords) {
  fs::path rose = file("Rose.jef", design);
  index({shown(rose, FoundKind::Design, "jef")});
  // A device holds no file to keep: it is refused before it is opened, never written into.
  app.desktop->answer_save_path(fs::path("/dev/full"));
  // Writing to /dev/full fails with "No space left on device" (28). Getting error 95 instead shows
  // that the save stopped before any write.
  auto full = save_picture(app.handle, rose.native(), std::nullopt);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "Couldn't save it: Operation not supported (os error 95)");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_TRUE(activity_snapshot(*app.shared().log).empty());
}

// On a real disk with no room left, and on one that can't be written, over a file and under a
// new name: the answer is the system's error, the old picture stays byte for byte, nothing new
// is left and nothing is logged.
TEST_F(SavePicture, AFullOrReadOnlyDiskLeavesEveryFileAsItWas) {
  fs::path rose = file("Rose.jef", design);
  index({shown(rose, FoundKind::Design, "jef")});
  fs::create_directory(files.path() / "disk");
  // The work on the small disk is gathered into one text and compared afterwards, so a failure
  // shows every step at once.
  std::string said =
      test::on_small_disk(files.path() / "disk", 256, [&](const test::SmallDisk& disk) {
        const fs::path old = disk.path() / "rose.png";
        test::write_text(old, "an older picture");
        std::string out;
        // The callback runs twice, first with the disk full and then read-only, and adds three
        // lines to the text each time.
        disk.full_then_read_only([&](const std::string& state) {
          // The first target exists and the second doesn't, so both replacing a file and making a
          // new one are tried in each state.
          for (const fs::path& target : {old, disk.path() / "new.png"}) {
            app.desktop->answer_save_path(target);
            auto saved = save_picture(app.handle, rose.native(), std::nullopt);
            out += state + ", " + target.filename().string() + ": " +
                   (saved ? std::string("saved") : saved.error()) + "\n";
          }
          // Reads the old picture back after both attempts, and adds ", new.png" if a failed save
          // left that file behind.
          out +=
              test::read_text(old) + (fs::exists(disk.path() / "new.png") ? ", new.png\n" : "\n");
        });
        out += std::to_string(activity_snapshot(*app.shared().log).size()) + " events\n";
        return out;
      });
  EXPECT_EQ(said,
            "full, rose.png: Couldn't save it: No space left on device (os error 28)\n"
            "full, new.png: Couldn't save it: No space left on device (os error 28)\n"
            "an older picture\n"
            "read-only, rose.png: Couldn't save it: Read-only file system (os error 30)\n"
            "read-only, new.png: Couldn't save it: Read-only file system (os error 30)\n"
            "an older picture\n"
            "0 events\n");
}

TEST_F(SavePicture, ADesignWhoseNameIsNotUtf8IsSavedByItsText) {
  fs::path cafe = file("caf\xe9.jef", design);
  index({shown(cafe, FoundKind::Design, "jef")});
  fs::path target = files.path() / "cafe.png";
  app.desktop->answer_save_path(target);
  auto written = save_picture(app.handle, decode_lossy(cafe.native()), std::nullopt);
  ASSERT_TRUE(written) << written.error();
  // The suggestion is built from the design's text, so the E9 byte shows up as U+FFFD here as
  // well.
  EXPECT_EQ(app.desktop->save_dialogs().at(0).suggested_name, "caf\xef\xbf\xbd.png");
  EXPECT_TRUE(test::decode_png(saved(target)));
}

TEST_F(SavePicture, AlphabetsAreNamedByTheirRecord) {
  fs::path zip = file("abc.zip", test::zip_file({test::stored_member("A.jef", design)}));
  index({alphabet_of(zip, {"A.jef"}, std::nullopt)});
  // Cancelling is enough, because the dialog's suggested name is recorded whatever the answer.
  app.desktop->answer_save_path(std::nullopt);
  ASSERT_TRUE(save_picture(app.handle, zip.native(), std::nullopt));
  // The record has no name, so the suggestion is "alphabet.png" and not "abc.png" after the zip.
  EXPECT_EQ(app.desktop->save_dialogs().at(0).suggested_name, "alphabet.png");
}

}  // namespace
}  // namespace skein

namespace skein {
namespace {

// Artwork whose drawing overruns its time (or crashes the renderer) fails the picture command as
// any drawing failure does, the reason logged with the file's place; the program, and the next
// picture, go on.
TEST_F(Pictures, ArtworkThatOverrunsTheRendererIsCouldNotDrawWithTheReasonLogged) {
  fs::path crashing = file("endless.svg", test::as_bytes(test::endless_artwork()));
  fs::path plain = file(
      "plain.svg", test::as_bytes(test::svg_doc(R"(<rect width="50" height="50" fill="red"/>)")));
  index({shown(crashing, FoundKind::Artwork, "svg"), shown(plain, FoundKind::Artwork, "svg")});

  // The short limit is for this one drawing. It is put back straight afterwards, because the plain
  // picture at the end must not race the clock.
  app.shared().picture_time = std::chrono::milliseconds(100);
  auto drawn = draw(crashing, {}, 2048);
  app.shared().picture_time = std::chrono::hours(1);
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error(), kCouldNotDraw);
  bool logged = false;
  // Only the start of the detail is compared: the file's path and the opening words of the reason.
  // The rest may differ with the way the drawing ended.
  for (const ActivityEvent& e : activity_events(*app.shared().log))
    logged = logged || (e.level == ActivityLevel::Warn &&
                        e.detail.starts_with(crashing.native() + ": no picture: the drawing "));
  EXPECT_TRUE(logged);
  // The failed drawing must not spoil the next one, so plain artwork is drawn through the same
  // app.
  EXPECT_EQ(side_of(draw(plain)), 256u);
}

}  // namespace
}  // namespace skein
