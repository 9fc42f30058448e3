/*
 * Looks inside zips at two levels: list_zip sorts member names into groups, one for each design,
 * and inspect_zip reads the groups and gives records, cached pictures and log lines. The listing
 * tests use one-byte members, because grouping goes by names, flags and declared sizes; the
 * fixture's tests write zips to a scratch folder and read them back. A group's members are in
 * order of preference, and reading goes down that order until one yields a design. Other tests
 * cover what one zip's members share, its limits on unpacked bytes and on artwork time, and the
 * folding of single letters into one alphabet record.
 */
#include "scan/inspect_zip.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "drawing/art.h"
#include "kit/corpus.h"
#include "kit/files.h"
#include "kit/jef.h"
#include "kit/svg.h"
#include "kit/zip.h"
#include "platform/paths.h"
#include "scan/picture_cache.h"
#include "scan/record.h"

namespace skein {
namespace {

namespace fs = std::filesystem;
using test::ZipMember;

// Twelve stitches around a square of `size` tenths of a millimetre.
std::vector<std::uint8_t> small_jef(int size = 20) {
  test::JefStitches s;
  // Each round of four ends where it began, so three rounds give 12 stitches while the bounds stay
  // one square: size 20 is logged as 2 x 2 mm.
  for (int round = 0; round < 3; ++round)
    s.stitch(size, 0).stitch(0, size).stitch(-size, 0).stitch(0, -size);
  return test::jef_file({1}, s.end());
}

const std::string kSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
    "<rect width='5' height='5' fill='#ff0000'/></svg>";

// Joins folder and name with a bar, so a bar inside either makes two groups look alike; a test
// that uses such names has to compare the fields too.
std::vector<std::string> names_of(const std::vector<ZipGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups)
    out.push_back(g.folder + "|" + g.name);
  return out;
}

ZipListing listing_of(const std::vector<ZipMember>& members) {
  auto bytes = test::zip_file(members);
  auto archive = ZipArchive::open(memory_zip_source(bytes));
  // An EXPECT, since gtest's ASSERT returns without a value and can't be used in a function that
  // gives one back.
  EXPECT_TRUE(archive.ok());
  return list_zip(*archive);
}

// Each test gets its own folder, cache and log, so counts of records, pictures and lines start
// from nothing.
class InspectZip : public testing::Test {
 protected:
  InspectZip() {
    options.thumbs = dir.path() / "thumbs";
    // Made up front: without this folder a picture can't be written, and the record comes back
    // without one.
    fs::create_directories(*options.thumbs);
    options.side = 32;
    options.reuse = true;
    // A test of what a zip's bytes or members yield must not race the time its artwork may
    // take on a busy machine; the test of that time sets its own.
    options.picture_time = std::chrono::hours(1);
    options.zip_pictures_time = std::chrono::hours(1);
  }

  fs::path write_zip(const std::string& name, const std::vector<ZipMember>& members) {
    return dir.write(name, test::zip_file(members));
  }
  // Gives the whole log so far; reading it doesn't empty it, so a test may call this more than
  // once.
  std::vector<ActivityEvent> events() { return activity_events(log); }

  test::ScratchDir dir;
  ScanOptions options;
  ActivityLog log;
};

// A folder named after a format is left out of the path, so "Roses/DST Files/rose.dst" and
// "Roses/PES/rose.pes" meet as rose in Roses. Rose.PES and rose.dst join in spite of their case,
// while A.pes and a.pes stay two designs.
TEST(ListZip, JoinsADesignsFormatsAcrossFormatFolders) {
  auto listing =
      listing_of({test::stored_member("Roses/DST Files/rose.dst", "x"),
                  test::stored_member("Roses/PES/rose.pes", "x"),
                  test::stored_member("Rose.PES", "x"), test::stored_member("rose.dst", "x"),
                  test::stored_member("A.pes", "x"), test::stored_member("a.pes", "x")});
  // Keys "d|roses|rose" and "d||A": the bar sorts after every letter.
  ASSERT_EQ(names_of(listing.groups),
            (std::vector<std::string>{"Roses|rose", "|A", "|Rose", "|a"}));
  EXPECT_EQ(listing.groups[2].entries, (std::vector<std::string>{"Rose.PES", "rose.dst"}));
  EXPECT_EQ(listing.groups[2].formats, (std::vector<std::string>{"pes", "dst"}));
  // The dst member comes first in the zip, yet pes leads here: members are put in order of
  // preference. Entry i and format i belong together, so the two lists must be reordered as one.
  EXPECT_EQ(listing.groups[0].entries,
            (std::vector<std::string>{"Roses/PES/rose.pes", "Roses/DST Files/rose.dst"}));
  EXPECT_EQ(listing.groups[0].formats, (std::vector<std::string>{"pes", "dst"}));
}

TEST(ListZip, KeepsTwoMembersOfOneFormatInDirectoryOrder) {
  auto listing = listing_of({test::stored_member("A.PES", "x"), test::stored_member("A.jef", "x"),
                             test::stored_member("A.pes", "x")});
  ASSERT_EQ(listing.groups.size(), 1u);
  // jef is preferred to pes and moves to the front; the two pes members tie, and a tie keeps the
  // zip's order.
  EXPECT_EQ(listing.groups[0].entries, (std::vector<std::string>{"A.jef", "A.PES", "A.pes"}));
  EXPECT_EQ(listing.groups[0].formats, (std::vector<std::string>{"jef", "pes", "pes"}));
}

TEST(ListZip, LeavesOutWhatIsNoDesignAndListsDocuments) {
  ZipMember encrypted = test::stored_member("secret.pes", "x");
  encrypted.flags |= test::kZipEncrypted;
  ZipMember huge = test::stored_member("huge.pes", "x");
  // The member's data is one byte and only its declared size is over the limit, so the listing has
  // to judge by the directory without unpacking. 16 MiB plus one byte is left out; exactly 16 MiB,
  // set below, is kept.
  huge.declared_size = (16ull << 20) + 1;
  ZipMember largest = test::stored_member("largest.svg", "x");
  largest.declared_size = 16ull << 20;
  // Of all these members two become groups and two become documents. Left out are the folder
  // entry, names with a leading dot or under __MACOSX, paths that climb up or start at a root or a
  // drive, the photo, the encrypted member and the one that is too large.
  auto listing = listing_of(
      {test::folder_member("Flowers/"), test::stored_member("__MACOSX/x/rose.pes", "x"),
       test::stored_member("._rose.pes", "x"), test::stored_member(".rose.pes", "x"),
       test::stored_member("../up.pes", "x"), test::stored_member("/root.pes", "x"),
       test::stored_member("C:/drive.pes", "x"), test::stored_member("photo.png", "x"), encrypted,
       huge, largest, test::stored_member("Notes/readme.TXT", "x"),
       test::stored_member("b.pdf", "x"), test::stored_member("Flowers\\Tulip.jef", "x")});
  EXPECT_EQ(names_of(listing.groups), (std::vector<std::string>{"|largest", "Flowers|Tulip"}));
  EXPECT_TRUE(listing.groups[0].artwork);
  // The backslash is turned into a slash before the path is split, so Flowers counts as a folder
  // and not as part of the name.
  EXPECT_EQ(listing.groups[1].entries, (std::vector<std::string>{"Flowers/Tulip.jef"}));
  EXPECT_EQ(listing.documents, (std::vector<std::string>{"Notes/readme.TXT", "b.pdf"}));
}

TEST(ListZip, ABarInANameDoesNotJoinTwoDesigns) {
  // Both would have the key text "d|a|b|c".
  auto listing =
      listing_of({test::stored_member("a|b/c.pes", "x"), test::stored_member("a/b|c.dst", "x")});
  // Both print as "a|b|c", so this line can't tell them apart; the count and the folders below do.
  EXPECT_EQ(names_of(listing.groups), (std::vector<std::string>{"a|b|c", "a|b|c"}));
  EXPECT_EQ(listing.groups.size(), 2u);
  // Folder "a" comes before "a|b" although it is second in the zip, so the groups are sorted by
  // their parts.
  EXPECT_EQ(listing.groups[0].folder, "a");
  EXPECT_EQ(listing.groups[1].folder, "a|b");
}

TEST(ListZip, LooksAtTheFirstFiveThousandEntriesOnly) {
  std::vector<ZipMember> members;
  // Formatted rather than "d" + text: GCC 12 at -O3 sees a false overlap in that (-Wrestrict).
  for (int i = 0; i < 6000; ++i)
    members.push_back(test::stored_member(fmt::format("d{}.pes", i), "x"));
  auto listing = listing_of(members);
  EXPECT_EQ(listing.groups.size(), 5000u);
  // The count would hold for any 5000 names. d5000 is the first entry past the limit, numbering
  // from 0, and its absence shows where the cut falls.
  for (const auto& g : listing.groups)
    ASSERT_NE(g.name, "d5000");
}

TEST(ZipFolders, FormatFoldersAndWords) {
  // A format word may stand alone or with a filler such as files, format or designs, before or
  // after it, in any case and parted by a space, "_" or "-".
  for (std::string_view piece : {"PES", "pes files", "DST_Format", "JEF-designs", "Designs PES"})
    EXPECT_TRUE(is_format_folder(piece)) << piece;
  // A filler alone is not enough, and "jef+" is not taken for "jef".
  for (std::string_view piece : {"Flowers", "files", "jef+", "", "-_"})
    EXPECT_FALSE(is_format_folder(piece)) << piece;
  // The no-break space parts words just as "-" and "_" do, and the words come back in lower case.
  EXPECT_EQ(folder_words("My\u00a0Big-Set_ONE"),
            (std::vector<std::string>{"my", "big", "set", "one"}));
  // The doubled and the trailing slash give no empty parts, and the two format folders drop out,
  // which leaves Roses and Big.
  EXPECT_EQ(folder_parts("Roses//PES/Big/dst files/"), (std::vector<std::string>{"Roses", "Big"}));
}

TEST_F(InspectZip, GivesOneRecordPerDesignWithItsPreferredMember) {
  auto jef = small_jef();
  // The dst member is junk and would be refused if it were read; a clean result shows that the
  // preferred jef was tried first and was enough.
  auto zip = write_zip("Garden.zip", {test::stored_member("Roses/DST Files/rose.dst", "junk"),
                                      test::deflated_member("Roses/JEF/rose.jef", jef),
                                      test::stored_member("Notes/readme.TXT", "hello")});
  auto records = inspect_zip(zip, options, log);
  ASSERT_EQ(records.size(), 1u);
  const Found& r = records[0];
  EXPECT_EQ(r.path, zip);
  EXPECT_EQ(r.kind, FoundKind::Design);
  EXPECT_EQ(r.format, "jef");
  // Size and time are those of the zip, not of the member. With the member's path they name the
  // picture, so changing the zip gives its designs new pictures.
  EXPECT_EQ(r.bytes, fs::file_size(zip));
  EXPECT_GT(r.modified, 0);
  EXPECT_EQ(r.inner, "Roses/JEF/rose.jef");
  EXPECT_EQ(r.name, "rose.jef");
  EXPECT_EQ(r.zip_folder, "Roses");
  // Lists what the group offers, including the dst that was never read.
  EXPECT_EQ(r.formats, (std::vector<std::string>{"jef", "dst"}));
  // Documents belong to the zip as a whole, so they come with a design in another folder.
  EXPECT_EQ(r.docs, (std::vector<std::string>{"Notes/readme.TXT"}));
  // Taken from the unpacked bytes, so it doesn't depend on how the member was compressed.
  EXPECT_EQ(r.fingerprint, content_fingerprint(jef));
  ASSERT_TRUE(r.summary);
  EXPECT_EQ(r.summary->stitches, 12u);
  EXPECT_FALSE(r.art);
  EXPECT_FALSE(r.alphabet);
  EXPECT_FALSE(r.error || r.error_key || r.error_detail);
  EXPECT_GE(r.read_ms, 0);
  // The member's path is part of the name, which keeps the pictures of several designs in one zip
  // apart.
  EXPECT_EQ(r.thumb, thumb_path(options.thumbs, zip, r.bytes, r.modified, "Roses/JEF/rose.jef"));
  ASSERT_TRUE(r.thumb);
  EXPECT_TRUE(fs::exists(*r.thumb));
  EXPECT_GT(r.thumb_ms, 0);

  // The kept attempt's line reaches the scan's log; the member never tried says nothing.
  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, ActivityLevel::Debug);
  EXPECT_EQ(logged[0].category, ActivityCategory::Files);
  EXPECT_EQ(logged[0].detail,
            zip.string() + " \u203a Roses/JEF/rose.jef: 12 stitches, 1 threads, 2 x 2 mm");
  EXPECT_FALSE(logged[0].user);
}

TEST_F(InspectZip, AnInspectionNoLongerWantedReadsAndDrawsNoFurtherDesign) {
  auto jef = small_jef();
  auto zip = write_zip("Garden.zip", {test::deflated_member("rose.jef", jef),
                                      test::deflated_member("tulip.jef", jef),
                                      test::deflated_member("daisy.jef", jef)});
  auto flag = std::make_shared<std::atomic<bool>>(true);
  options.unwanted = flag;
  // The flag is already set when the look starts, so not even the first design is read.
  EXPECT_TRUE(inspect_zip(zip, options, log).empty());
  EXPECT_TRUE(fs::is_empty(*options.thumbs));
  // The options still point to this same flag, so clearing it here is enough for the next look to
  // give all three designs.
  flag->store(false);
  EXPECT_EQ(inspect_zip(zip, options, log).size(), 3u);
}

TEST_F(InspectZip, AGroupWhoseMembersAllFailGivesTheLastRefusalOnly) {
  auto zip = write_zip("Broken.zip", {test::stored_member("rose.jef", "not a jef"),
                                      test::stored_member("rose.dst", "")});
  auto records = inspect_zip(zip, options, log);
  ASSERT_EQ(records.size(), 1u);
  const Found& r = records[0];
  // jef is preferred and fails first, then dst fails as empty. The record describes the member
  // tried last, while formats still names both.
  EXPECT_EQ(r.format, "dst");
  EXPECT_EQ(r.inner, "rose.dst");
  EXPECT_EQ(r.name, "rose.dst");
  EXPECT_EQ(r.formats, (std::vector<std::string>{"jef", "dst"}));
  EXPECT_EQ(r.error_key, "empty");
  EXPECT_EQ(r.error_detail, "");
  EXPECT_EQ(r.error, error_words(ErrorKind::Empty));
  EXPECT_FALSE(r.thumb);
  EXPECT_FALSE(r.summary);
  auto logged = events();
  // The failure of rose.jef leaves no line of its own, so one design gives one warning.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, ActivityLevel::Warn);
  EXPECT_EQ(logged[0].detail, zip.string() + " \u203a rose.dst: empty ");
  EXPECT_EQ(logged[0].user, "rose.dst " + error_words(ErrorKind::Empty));
}

TEST_F(InspectZip, AFirstMemberThatFailsGivesWayToTheNextSilently) {
  // The names differ in case alone, so both are jef members of one group and are tried in the
  // zip's order.
  auto zip = write_zip("Half.zip", {test::stored_member("rose.jef", "not a jef"),
                                    test::stored_member("rose.JEF", small_jef())});
  auto records = inspect_zip(zip, options, log);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].inner, "rose.JEF");
  EXPECT_TRUE(records[0].summary);
  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, ActivityLevel::Debug);
  // Position 0 makes this a test of how the line starts; the counts after it don't matter here.
  EXPECT_EQ(logged[0].detail.find(zip.string() + " \u203a rose.JEF: "), 0u);
}

// A few kilobytes of zip whose fifty entries all name one design: the design is read once, and
// every other entry is a refused member that says why.
TEST_F(InspectZip, EntriesOverOneMembersDataAreRefusedMembers) {
  std::vector<ZipMember> members = {test::deflated_member("d00.jef", small_jef())};
  for (int i = 1; i < 50; ++i) {
    ZipMember copy = members[0];
    // The padded number makes the sorted order equal the index: without it d10 would come before
    // d2, and records[i] would not be member i.
    copy.name = fmt::format("d{:02}.jef", i);
    // The new entry points at the first member's data and stores none of its own, so only the
    // first to be read owns those bytes.
    copy.same_data_as = 0;
    members.push_back(std::move(copy));
  }
  auto zip = write_zip("Bomb.zip", members);
  auto records = inspect_zip(zip, options, log);
  ASSERT_EQ(records.size(), 50u);
  EXPECT_EQ(records[0].inner, "d00.jef");
  EXPECT_TRUE(records[0].summary);
  const std::string reason = "zip: invalid Zip archive: Member overlaps an earlier member";
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i].inner, fmt::format("d{:02}.jef", i));
    EXPECT_FALSE(records[i].summary) << i;
    EXPECT_EQ(records[i].error_key, "damaged / unknown variant") << i;
    EXPECT_EQ(records[i].error_detail, reason) << i;
  }
  auto logged = events();
  // One line for the design that was read and 49 warnings for the others.
  ASSERT_EQ(logged.size(), 50u);
  EXPECT_EQ(logged[1].level, ActivityLevel::Warn);
  EXPECT_EQ(logged[1].detail,
            zip.string() + " \u203a d01.jef: damaged / unknown variant " + reason);
}

// All members read for one zip together stop at a few times the largest member: exactly that
// much is read, and the member that would go past it is refused, however long the artwork
// took to read and draw.
TEST_F(InspectZip, WhatOneZipsMembersYieldIsBounded) {
  const std::string head =
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
      "<rect width='5' height='5' fill='#ff0000'/>";
  const std::string tail = "</svg>";
  std::string padded = head;
  // Leaves room for the closing tag, so each file is exactly the largest size that may be listed.
  // The spaces lie between elements, where they don't change the drawing, and they compress to
  // very little.
  padded.resize(kLargestListedMember - tail.size(), ' ');
  padded += tail;
  std::vector<ZipMember> members;
  for (const char* name : {"a1.svg", "a2.svg", "a3.svg", "a4.svg"})
    members.push_back(test::deflated_member(name, test::bytes_of(padded)));
  // Four members of 16 MiB make exactly the 64 MiB allowed and are all read. This one has few
  // bytes, but with nothing left they already go past the limit.
  members.push_back(test::stored_member("a5.svg", kSvg));
  auto records = inspect_zip(write_zip("Heavy.zip", members), options, log);
  ASSERT_EQ(records.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(records[i].art) << i;
    EXPECT_FALSE(records[i].error_detail) << i;
  }
  EXPECT_EQ(records[4].inner, "a5.svg");
  EXPECT_EQ(records[4].error_key, "damaged / unknown variant");
  EXPECT_EQ(records[4].error_detail, "zip: the members read unpack to more than 64 MiB: stopped");
}

TEST_F(InspectZip, ReadsAMemberStoredWithBackslashes) {
  auto zip = write_zip("Win.zip", {test::stored_member("Flowers\\Tulip.jef", small_jef())});
  auto records = inspect_zip(zip, options, log);
  ASSERT_EQ(records.size(), 1u);
  // The record shows slashes while the zip stores a backslash, so the reader has to find its way
  // back to the stored name.
  EXPECT_EQ(records[0].inner, "Flowers/Tulip.jef");
  EXPECT_EQ(records[0].zip_folder, "Flowers");
  EXPECT_TRUE(records[0].summary);
}

TEST_F(InspectZip, ListsArtwork) {
  auto zip = write_zip("Art.zip", {test::stored_member("Pics/star.SVG", kSvg)});
  auto records = inspect_zip(zip, options, log);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, FoundKind::Artwork);
  EXPECT_EQ(records[0].format, "svg");
  // The shown name carries the format in lower case; inner keeps the member's spelling, as the log
  // line below shows.
  EXPECT_EQ(records[0].name, "star.svg");
  ASSERT_TRUE(records[0].art) << records[0].error_key.value_or("")
                              << records[0].error_detail.value_or("");
  EXPECT_EQ(records[0].art->shapes, 1u);
  EXPECT_TRUE(records[0].thumb);
  ASSERT_EQ(events().size(), 1u);
  // The 3 mm is the page, not the rectangle: 10 pixels at 96 to the inch are 2.65 mm, rounded to
  // 3, where the 5 pixel shape would come to 1.
  EXPECT_EQ(events()[0].detail,
            zip.string() + " \u203a Pics/star.SVG: artwork, 1 shapes, 1 colors, 3 x 3 mm");
}

TEST_F(InspectZip, AZipOfDocumentsAloneGivesNoRecord) {
  auto zip = write_zip("Docs.zip", {test::stored_member("readme.txt", "x")});
  // No record at all, not a refusal: nothing is wrong with the zip, so the log gets a Debug line
  // without words for the user.
  EXPECT_TRUE(inspect_zip(zip, options, log).empty());
  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, ActivityLevel::Debug);
  EXPECT_EQ(logged[0].detail, zip.string() + ": no designs inside");
  EXPECT_FALSE(logged[0].user);
}

TEST_F(InspectZip, AZipThatCantBeOpenedGivesOneRefusalRecord) {
  auto zip = dir.write("notes.zip", test::bytes_of("just some text"));
  auto records = inspect_zip(zip, options, log);
  ASSERT_EQ(records.size(), 1u);
  const Found& r = records[0];
  EXPECT_EQ(r.kind, FoundKind::Design);
  EXPECT_EQ(r.format, "zip");
  EXPECT_EQ(r.bytes, 14u);
  EXPECT_EQ(r.error_key, "damaged / unknown variant");
  EXPECT_EQ(r.error_detail, "zip: invalid Zip archive: Could not find EOCD");
  EXPECT_EQ(r.error, error_words(ErrorKind::Damaged));
  // The refusal is about the zip itself, so the record names no member.
  EXPECT_FALSE(r.inner || r.name || r.thumb);
  EXPECT_LT(r.read_ms, 100);
  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, ActivityLevel::Warn);
  EXPECT_EQ(logged[0].detail, zip.string() +
                                  ": damaged / unknown variant zip: invalid Zip archive: Could not "
                                  "find EOCD");
  EXPECT_EQ(logged[0].user, "notes.zip " + error_words(ErrorKind::Damaged));

  // The same refusal as for an empty loose file: the size is judged before the contents are
  // searched for a zip's directory.
  auto empty = dir.write("empty.zip", std::vector<std::uint8_t>{});
  auto refused = inspect_zip(empty, options, log);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].error_key, "empty");

  auto missing = inspect_zip(dir.path() / "gone.zip", options, log);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].error_key, "unreadable");
  EXPECT_EQ(missing[0].error_detail, "No such file or directory (os error 2)");
  EXPECT_EQ(missing[0].bytes, 0u);
  EXPECT_EQ(missing[0].modified, 0);
}

TEST_F(InspectZip, AnAlphabetZipGivesTheAlphabetRecordAndItsArtwork) {
  std::vector<ZipMember> members;
  // Each letter gets its own square, from 10 tenths for A to 21 for L, so no two members have the
  // same contents.
  for (char c = 'A'; c <= 'L'; ++c)
    members.push_back(
        test::deflated_member(std::string("Letters/") + c + ".jef", small_jef(10 + (c - 'A'))));
  // A second, unreadable format for B: it must not add a thirteenth letter or take the place of
  // B.jef.
  members.push_back(test::stored_member("Letters/B.dst", "junk"));
  members.push_back(test::stored_member("logo.svg", kSvg));
  members.push_back(test::stored_member("How to.pdf", "x"));
  auto zip = write_zip("Block Font.zip", members);
  auto records = inspect_zip(zip, options, log);
  // The twelve letters fold into one record, and the artwork keeps its own.
  ASSERT_EQ(records.size(), 2u);

  const Found& a = records[0];
  EXPECT_EQ(a.kind, FoundKind::Alphabet);
  EXPECT_EQ(a.format, "zip");
  EXPECT_EQ(a.name, "Block Font");
  // dst comes before jef here, while the record of a single design puts its preferred format
  // first.
  EXPECT_EQ(a.formats, (std::vector<std::string>{"dst", "jef"}));
  EXPECT_EQ(a.docs, (std::vector<std::string>{"How to.pdf"}));
  ASSERT_TRUE(a.alphabet);
  EXPECT_EQ(a.alphabet->chars.size(), 12u);
  // Entries run alongside the characters, so index 1 is B, with its preferred member.
  EXPECT_EQ(a.alphabet->entries[1], "Letters/B.jef");
  EXPECT_FALSE(a.inner);
  EXPECT_EQ(a.zip_folder, "");
  EXPECT_FALSE(a.summary || a.art);
  // The record stands for many members, so there is no single content to take a fingerprint of.
  EXPECT_EQ(a.fingerprint, 0u);
  EXPECT_GT(a.thumb_ms, 0);
  // "|alphabet" takes the place of a member's path, which keeps this picture apart from those of
  // the zip's designs.
  auto cache = thumb_path(options.thumbs, zip, a.bytes, a.modified, "|alphabet");
  ASSERT_TRUE(cache);
  EXPECT_EQ(a.thumb, cache);
  ASSERT_TRUE(fs::exists(*cache));
  EXPECT_GT(fs::file_size(*cache), 8u);

  EXPECT_EQ(records[1].kind, FoundKind::Artwork);
  EXPECT_EQ(records[1].inner, "logo.svg");

  auto logged = events();
  // One line for the alphabet and one for the logo; the letters read for the picture add none.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].detail, zip.string() + ": an alphabet of 12 (ABCDEFGHIJKL)");
  EXPECT_EQ(logged[0].user, "Block Font.zip: an alphabet of 12 letters");

  // A second look reuses the picture it finds; one cut short, as a crash can leave it, is
  // drawn again.
  const auto drawn = fs::file_size(*cache);
  auto again = inspect_zip(zip, options, log);
  EXPECT_EQ(again[0].thumb, cache);
  EXPECT_EQ(again[0].thumb_ms, 0);
  // A single missing byte must be noticed, so a picture's presence and rough size are not enough
  // for reuse.
  fs::resize_file(*cache, drawn - 1);
  auto redrawn = inspect_zip(zip, options, log);
  EXPECT_EQ(redrawn[0].thumb, cache);
  EXPECT_GT(redrawn[0].thumb_ms, 0);
  EXPECT_EQ(fs::file_size(*cache), drawn);
}

TEST_F(InspectZip, AnAlphabetWhoseSamplesAllFailHasNoPicture) {
  std::vector<ZipMember> members;
  for (char c = 'A'; c <= 'L'; ++c)
    members.push_back(test::stored_member(std::string(1, c) + ".jef", "not a jef"));
  auto zip = write_zip("Broken Font.zip", members);
  auto records = inspect_zip(zip, options, log);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, FoundKind::Alphabet);
  EXPECT_FALSE(records[0].thumb);
}

TEST_F(InspectZip, AnAlphabetPictureThatCantBeWrittenIsLogged) {
  std::vector<ZipMember> members;
  for (char c = 'A'; c <= 'L'; ++c)
    members.push_back(test::stored_member(std::string(1, c) + ".jef", small_jef()));
  auto zip = write_zip("Font.zip", members);
  // Replaces the folder made by the fixture with one that doesn't exist, so the picture is drawn
  // and then can't be saved.
  options.thumbs = dir.path() / "no such folder";
  auto records = inspect_zip(zip, options, log);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, FoundKind::Alphabet);
  EXPECT_FALSE(records[0].thumb);
  auto logged = events();
  // Searches the log instead of counting, because the alphabet's own line is there too.
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const ActivityEvent& e) {
    return e.category == ActivityCategory::Thumbnails && e.level == ActivityLevel::Error;
  }));
}

TEST_F(InspectZip, AFailedOpenIsTimed) {
  auto zip = dir.write("Not.zip", test::bytes_of("not a zip at all"));
  auto records = inspect_zip(zip, options, log);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].error_key);
  // The time is filled in on the way out of a failure as well.
  EXPECT_GT(records[0].read_ms, 0);
}

TEST_F(InspectZip, SampleLettersAreReadFromTheZip) {
  auto zip = write_zip(
      "S.zip", {test::stored_member("A.jef", small_jef()), test::stored_member("B.jef", "junk")});
  // B holds no design, C is not in the zip and A is asked for twice; none of these makes the call
  // fail for the other names.
  auto designs = sample_letter_designs(zip, {"A.jef", "B.jef", "C.jef", "A.jef"});
  EXPECT_EQ(designs.size(), 2u);
}

}  // namespace
}  // namespace skein

namespace skein {
namespace {

std::vector<std::uint8_t> corpus_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The empty braces make the end-of-stream iterator. A file that can't be opened gives an empty
  // vector and no error.
  return {std::istreambuf_iterator<char>(in), {}};
}

// Real designs zipped in format folders, as shops sell them: each design once, from its
// preferred format, with a picture.
TEST(InspectZipCorpus, ListsZippedDesignsWithPictures) {
  fs::path corpus = SKEIN_CORPUS_DIR;
  // The designs may not be on this machine, so their absence skips the test and doesn't fail it.
  if (!fs::is_directory(corpus / "dst") || !fs::is_directory(corpus / "exp"))
    GTEST_SKIP() << test::no_corpus(corpus);
  std::vector<test::ZipMember> members;
  std::size_t designs = 0;
  for (const auto& e : fs::directory_iterator(corpus / "exp")) {
    fs::path dst = corpus / "dst" / e.path().filename().replace_extension(".dst");
    // Takes only designs found in both formats, so each record can be expected to offer exp and
    // dst.
    if (!fs::exists(dst)) continue;
    std::string stem = e.path().stem().string();
    // EXP and DST are format folders and drop out of the path, so both members land in the folder
    // Set under one name and make one design.
    members.push_back(test::deflated_member("Set/EXP/" + stem + ".exp", corpus_bytes(e.path())));
    members.push_back(test::deflated_member("Set/DST/" + stem + ".dst", corpus_bytes(dst)));
    ++designs;
  }
  // Without a pair the zip would be empty and the loop over the records would prove nothing.
  ASSERT_GT(designs, 0u);
  test::ScratchDir dir;
  auto zip = dir.write("Electrodes.zip", test::zip_file(members));
  ScanOptions options;
  options.thumbs = dir.path() / "thumbs";
  fs::create_directories(*options.thumbs);
  ActivityLog log;
  auto records = inspect_zip(zip, options, log);
  ASSERT_EQ(records.size(), designs);
  for (const auto& r : records) {
    EXPECT_EQ(r.kind, FoundKind::Design);
    // exp is preferred to dst, and every record has to come from it, so a fallback to dst would
    // show up here.
    EXPECT_EQ(r.format, "exp") << *r.inner;
    EXPECT_EQ(r.formats, (std::vector<std::string>{"exp", "dst"}));
    EXPECT_EQ(r.zip_folder, "Set");
    ASSERT_TRUE(r.summary) << *r.inner << " " << r.error_detail.value_or("");
    EXPECT_GT(r.summary->stitches, 0u);
    ASSERT_TRUE(r.thumb);
    EXPECT_GT(fs::file_size(*r.thumb), 0u);
  }
}

}  // namespace
}  // namespace skein

namespace skein {
namespace {

// A zip's artwork shares one time for reading and drawing: a member whose drawing never ends
// takes what its reading left (and fails at that time, or has none left), and the artwork after
// it is refused unread, each with the reason, while designs are still read and drawn.
TEST_F(InspectZip, TheArtworkOfOneZipSharesOneTime) {
  const std::string endless = test::endless_artwork();
  options.side = 2048;
  // One millisecond for all the zip's artwork. The fixture's hour for a single picture stays, so
  // the shared time is the limit that is met.
  options.zip_pictures_time = std::chrono::milliseconds(1);
  const std::string plain =
      "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
      "<rect width='20' height='20' fill='red'/></svg>";
  auto jef = small_jef();
  auto zip = write_zip("Art.zip",
                       {test::stored_member("a.svg", endless), test::stored_member("b.svg", plain),
                        test::deflated_member("c.jef", jef)});
  auto records = inspect_zip(zip, options, log);
  ASSERT_EQ(records.size(), 3u);
  std::vector<std::string> warnings;
  for (const ActivityEvent& e : events())
    if (e.level == ActivityLevel::Warn) warnings.push_back(e.detail);
  const std::string shown = path_text(zip);
  // Whether its reading took the whole millisecond is the machine's.
  ASSERT_EQ(warnings.size(), 2u);
  // What is left of the millisecond is well under a second, so the message gives it as 0 seconds.
  EXPECT_TRUE(std::regex_match(warnings[0],
                               std::regex(".* a.svg: no picture: (the drawing took more than 0 "
                                          "seconds|no time was left to draw it)")))
      << warnings[0];
  EXPECT_EQ(warnings[1], shown +
                             " \u203a b.svg: damaged / unknown variant zip: the artwork before "
                             "it took more than 0.001 seconds to read and draw: stopped");
  // In this zip having a picture and being a design go together, so using up the artwork's time
  // must not touch the design.
  for (const Found& r : records)
    EXPECT_EQ(r.thumb.has_value(), r.kind == FoundKind::Design) << *r.inner;
  // a.svg was read before the time ran out, so its facts are there without a picture; b.svg was
  // refused unread and has none.
  EXPECT_TRUE(records[0].art);
  EXPECT_FALSE(records[1].art);
  EXPECT_EQ(records[1].error_key, "damaged / unknown variant");
}

}  // namespace
}  // namespace skein
