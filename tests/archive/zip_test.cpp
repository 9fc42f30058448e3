/*
 * Builds zip files byte by byte, in memory or in a scratch folder, and holds the reader to exact
 * results: entry lists, member bytes and error texts. Structural tests open an archive over a
 * memory source and see the archive's own error text; tests on files go through open_zip,
 * read_zip_entry and read_zip_member, whose ReadError carries that text behind "zip: ". The table
 * tests damage a copy of a valid archive at known offsets and compare the text that comes back, so
 * wording and order of checks are both pinned. The last two tests read zips written by the 7zz
 * command.
 */
#include "archive/zip.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>

#include "archive/unzip.h"
#include "kit/bytes.h"
#include "kit/corpus.h"
#include "kit/deflate64.h"
#include "kit/files.h"
#include "kit/zip.h"
#include "platform/paths.h"

namespace skein {
namespace {

using test::bytes_of;
using test::deflated_member;
using test::folder_member;
using test::stored_member;
using test::zip_file;
using test::ZipLayout;
using test::ZipMember;

// Folds success into the text "opened", so a table can list good and bad archives in the same
// column. The error is the bare archive text, without the "zip: " that the file-level functions
// put before it.
std::string open_error(const std::vector<std::uint8_t>& bytes) {
  auto archive = ZipArchive::open(memory_zip_source(bytes));
  return archive.ok() ? "opened" : archive.error();
}

// Zip numbers are little-endian: put16(b, at, 0x1234) writes 0x34, then 0x12. Nothing is checked
// against the size of b, so both bytes must already exist; put32 and put64 build on this and need
// four and eight.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  put32(b, at, static_cast<std::uint32_t>(v));
  put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

using test::noise_bytes;

// Tests compute offsets from this pair, so order and names matter: "rose.pes" comes first and its
// 8 letters are part of the distance to the second directory header. A change here has to be
// carried into those sums.
std::vector<ZipMember> two_members() {
  return {stored_member("rose.pes", "stitches"),
          deflated_member("a/tulip.dst", noise_bytes(300, 1))};
}

// --- the file itself -------------------------------------------------------------------------

TEST(ZipOpen, RefusesWhatIsNoZipFile) {
  test::ScratchDir dir;
  auto empty = dir.write("empty.zip", std::vector<std::uint8_t>{});
  auto text = dir.write("notes.zip", bytes_of("just some words, no zip at all\n"));
  std::filesystem::create_directory(dir.path() / "folder.zip");

  // An empty file has an error kind of its own, while a file with content but no end record counts
  // as damaged. Missing files and folders give the system's message instead, so the four cases
  // stay distinguishable for a caller.
  EXPECT_EQ(open_zip(empty).error(), ReadError::of(ErrorKind::Empty));
  EXPECT_EQ(open_zip(text).error(),
            ReadError::damaged("zip: invalid Zip archive: Could not find EOCD"));
  EXPECT_EQ(open_zip(dir.path() / "missing.zip").error(),
            ReadError::unreadable("No such file or directory (os error 2)"));
  EXPECT_EQ(open_zip(dir.path() / "folder.zip").error(),
            ReadError::unreadable("Is a directory (os error 21)"));
  // Reading a member by path reports the same error for an unusable zip as opening it does, even
  // though a member name was given.
  EXPECT_EQ(read_zip_entry(empty, "rose.pes").error(), ReadError::of(ErrorKind::Empty));
}

TEST(ZipOpen, LargestZipIsOneGibibyte) {
  test::ScratchDir dir;
  // Sparse files: nothing is written, and an over-large one must not be read at all.
  auto at_limit = dir.write("limit.zip", std::vector<std::uint8_t>{});
  // 1073741824 is 2^30, and the limit is inclusive. This file must get past the size check and
  // fail for want of an end record, which is what shows that the limit itself is accepted; one
  // byte more is refused by size.
  std::filesystem::resize_file(at_limit, 1073741824);
  auto over = dir.write("over.zip", std::vector<std::uint8_t>{});
  std::filesystem::resize_file(over, 1073741825);
  EXPECT_EQ(open_zip(over).error(), ReadError::too_large(1073741825));
  EXPECT_EQ(open_zip(at_limit).error(),
            ReadError::damaged("zip: invalid Zip archive: Could not find EOCD"));
}

// --- the end records -------------------------------------------------------------------------

TEST(ZipOpen, EndRecordTexts) {
  auto good = zip_file(two_members());
  // 22 bytes is the end record without a comment, so this finds its start only because the archive
  // has none. The offsets used below: 4 and 6 disk numbers, 8 and 10 entry counts on this disk and
  // in total, 12 directory size, 16 directory offset, 20 comment length.
  const std::size_t end = good.size() - 22;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  // Takes a fresh copy of the good archive for each case, so one case's damage never reaches the
  // next and each text has one cause.
  auto with = [&](auto change) {
    auto b = good;
    change(b);
    return b;
  };
  // The comment length must match the bytes that follow exactly: 5 with none left exceeds the
  // file, while 0 with one byte left is an invalid length. The saturated count also leaves the two
  // counts unequal, 2 against 0xFFFF, yet the ZIP64 locator text is expected: the search for ZIP64
  // records has to come before the comparison of counts.
  std::vector<Case> cases = {
      {"intact", good, "opened"},
      {"too short for an end record", std::vector<std::uint8_t>(good.end() - 21, good.end()),
       "invalid Zip archive: Could not find EOCD"},
      {"comment longer than the file", with([&](auto& b) { put16(b, end + 20, 5); }),
       "invalid Zip archive: EOCD comment exceeds file boundary"},
      {"bytes after the comment", with([&](auto& b) { b.push_back('x'); }),
       "invalid Zip archive: Invalid EOCD comment length"},
      {"a second disk", with([&](auto& b) { put16(b, end + 4, 1); }),
       "invalid Zip archive: Multi-disk ZIP files are not supported"},
      {"directory on another disk", with([&](auto& b) { put16(b, end + 6, 1); }),
       "invalid Zip archive: Multi-disk ZIP files are not supported"},
      {"fewer entries on this disk", with([&](auto& b) { put16(b, end + 8, 1); }),
       "invalid Zip archive: Multi-disk ZIP files are not supported"},
      {"saturated count without ZIP64", with([&](auto& b) { put16(b, end + 10, 0xFFFF); }),
       "invalid Zip archive: Invalid zip64 locator digital signature header"},
      {"directory after the end record", with([&](auto& b) { put32(b, end + 16, end + 1); }),
       "invalid Zip archive: Invalid CDFH offset in EOCD"},
      {"directory running into the end record", with([&](auto& b) { put32(b, end + 12, 1000); }),
       "invalid Zip archive: Invalid central directory size or offset"},
      {"more entries than the directory holds", with([&](auto& b) {
         // Both counts change together, since unequal counts would be reported as a multi-disk
         // file. Nine headers need at least 9 * 46 = 414 bytes, while the two real ones take 46 +
         // 8 and 46 + 11, or 111.
         put16(b, end + 8, 9);
         put16(b, end + 10, 9);
       }),
       "unsupported Zip archive: Oversized central directory"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(open_error(c.bytes), c.error) << c.what;
}

TEST(ZipOpen, TheEndRecordWhoseCommentReachesTheEndWins) {
  // A comment that holds the bytes of another end record must not be taken for it.
  std::string fake = "PK\x05\x06";
  // Signature plus 18 zero bytes makes a complete 22-byte record that claims no entries and no
  // comment.
  fake.append(18, '\0');
  ZipLayout layout;
  // The five bytes of " here" are what rule the fake out: its comment length is 0, yet bytes
  // follow it. The real record's comment is 4 + 22 + 5 = 31 bytes and ends with the file. Without
  // the tail, the fake would also fit the rule.
  layout.comment = "see " + fake + " here";
  auto bytes = zip_file(two_members(), layout);
  auto archive = ZipArchive::open(memory_zip_source(bytes));
  ASSERT_TRUE(archive.ok()) << archive.error();
  // Two entries show that the real record was used, as the fake one claims none.
  EXPECT_EQ(archive->entries().size(), 2u);
}

TEST(ZipOpen, Zip64EndRecordTexts) {
  ZipLayout layout;
  layout.zip64_end = true;
  auto good = zip_file(two_members(), layout);
  // Counted back from the end: 22 bytes of end record, 20 of ZIP64 locator, then 56 of ZIP64 end
  // record. This holds only for an archive without a comment and a ZIP64 record without extra
  // data.
  const std::size_t locator = good.size() - 22 - 20;
  const std::size_t end64 = locator - 56;
  auto with = [&](auto change) {
    auto b = good;
    change(b);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  // In the locator, offset 4 is the record's disk, 8 the record's position and 16 the number of
  // disks. The record's own size field leaves out its first 12 bytes, so 56 bytes are written as
  // 44: 40 is too low, and 60 would make it 72 bytes long and run into the locator. A position 40
  // bytes before the locator likewise leaves too little room for 56.
  std::vector<Case> cases = {
      {"intact", good, "opened"},
      {"no locator before a saturated record", with([&](auto& b) { b[locator] = 'X'; }),
       "invalid Zip archive: Invalid zip64 locator digital signature header"},
      {"two disks", with([&](auto& b) { put32(b, locator + 16, 2); }),
       "unsupported Zip archive: Support for multi-disk files is not implemented"},
      {"record offset past the locator", with([&](auto& b) { put64(b, locator + 8, locator + 1); }),
       "invalid Zip archive: Invalid EOCD64 Locator CD offset"},
      {"record overlapping the locator",
       with([&](auto& b) { put64(b, locator + 8, locator - 40); }),
       "invalid Zip archive: EOCD64 extends beyond EOCD64 locator"},
      {"record without its signature", with([&](auto& b) { b[end64] = 'X'; }),
       "invalid Zip archive: Invalid digital signature header"},
      {"record size too small", with([&](auto& b) { put64(b, end64 + 4, 40); }),
       "invalid Zip archive: Low EOCD64 record size"},
      {"record size past the locator", with([&](auto& b) { put64(b, end64 + 4, 60); }),
       "invalid Zip archive: Invalid EOCD64: inconsistent length"},
      {"record on another disk than the locator says",
       with([&](auto& b) { put32(b, end64 + 16, 3); }),
       "invalid Zip archive: Invalid EOCD64: inconsistency with Locator data"},
      {"record and locator both on disk 3", with([&](auto& b) {
         // The two disk numbers must agree to get past the consistency check of the case before;
         // only then does the refusal of multi-disk files itself come into play.
         put32(b, end64 + 16, 3);
         put32(b, locator + 4, 3);
       }),
       "unsupported Zip archive: Support for multi-disk files is not implemented"},
      {"entry counts that differ", with([&](auto& b) { put64(b, end64 + 24, 1); }),
       "invalid Zip archive: Invalid EOCD64: inconsistent number of files"},
      {"directory offset past the record", with([&](auto& b) { put64(b, end64 + 48, end64 + 1); }),
       "invalid Zip archive: Invalid CDFH offset in EOCD"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(open_error(c.bytes), c.error) << c.what;

  // The locator needs room for a whole record before it.
  std::vector<std::uint8_t> tiny(good.end() - 42, good.end());
  EXPECT_EQ(open_error(tiny), "invalid Zip archive: Could not find EOCD64");
}

// --- the central directory -------------------------------------------------------------------

TEST(ZipOpen, DirectoryHeaderTexts) {
  auto good = zip_file(two_members());
  const std::size_t end = good.size() - 22;
  // Reads the low two of the directory offset's four bytes, which is enough because this archive
  // is far smaller than 65,536 bytes. The shift binds tighter than the "|".
  const std::size_t first = good[end + 16] | good[end + 17] << 8;
  // A directory header has 46 fixed bytes followed by the name; the first entry has no extra field
  // or comment to add.
  const std::size_t second = first + 46 + 8;  // "rose.pes"
  auto with = [&](auto change) {
    auto b = good;
    change(b);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  // A bad signature gives a different text at the first header, where no directory is found at
  // all, than at a later one. Offset 28 is the name length and 42 the position of the local
  // header, which must lie before the directory: a position equal to the directory's start is
  // already refused.
  std::vector<Case> cases = {
      {"first header without its signature", with([&](auto& b) { b[first] = 'X'; }),
       "invalid Zip archive: No CDFH found"},
      {"second header without its signature", with([&](auto& b) { b[second] = 'X'; }),
       "invalid Zip archive: Invalid Central Directory header"},
      {"name running past the directory", with([&](auto& b) { put16(b, second + 28, 400); }),
       "invalid Zip archive: Archive header is too large"},
      {"local header inside the directory",
       with([&](auto& b) { put32(b, second + 42, static_cast<std::uint32_t>(first)); }),
       "invalid Zip archive: A local file entry can't start after the central directory"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(open_error(c.bytes), c.error) << c.what;
}

TEST(ZipOpen, ExtraFieldTexts) {
  // NTFS data opens with four reserved bytes, then tags of a two-byte number, a two-byte size and
  // the content. The one accepted tag is number 1 with 24 bytes, three times of 8 bytes each.
  auto ntfs = [](std::vector<std::uint8_t> tags) {
    std::vector<std::uint8_t> data = {0, 0, 0, 0};
    data.insert(data.end(), tags.begin(), tags.end());
    return test::extra_field(0x000a, data);
  };
  // The value 7 is arbitrary; the checks here concern the layout of the times, not their meaning.
  std::vector<std::uint8_t> ntfs_times(24, 7);
  std::vector<std::uint8_t> good_ntfs_tag = {1, 0, 24, 0};
  good_ntfs_tag.insert(good_ntfs_tag.end(), ntfs_times.begin(), ntfs_times.end());
  // The first data byte holds flags, one bit per time, and each time takes four bytes. Flags 7
  // promise three times, but a directory may keep just one, so 5 bytes pass. Flags 1 with 9 bytes
  // carry two times for one flag and fail, and flags 9 set a bit beyond the three known ones.
  auto timestamp = [](std::vector<std::uint8_t> data) { return test::extra_field(0x5455, data); };
  struct Case {
    const char* what;
    std::uint16_t method;
    std::vector<std::uint8_t> extra;
    const char* error;
  };
  // Extra fields are checked while the archive opens, so a bad one refuses the whole zip and not
  // just its member. The exception is the last case: a header announcing 64 bytes with two left is
  // passed over.
  std::vector<Case> cases = {
      {"NTFS times", 0, ntfs(good_ntfs_tag), "opened"},
      {"NTFS too short", 0, test::extra_field(0x000a, std::vector<std::uint8_t>{0, 0}),
       "unsupported Zip archive: NTFS extra field has an unsupported length"},
      {"NTFS tag cut short", 0, ntfs({1, 0}),
       "unsupported Zip archive: NTFS extra field has an unsupported length"},
      {"NTFS other tag", 0, ntfs({2, 0, 0, 0}),
       "unsupported Zip archive: NTFS extra field has an unsupported attribute tag"},
      {"NTFS odd size", 0, ntfs({1, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "unsupported Zip archive: NTFS extra field has an unsupported attribute size"},
      {"timestamp with fewer times than flags, as directories keep it", 0,
       timestamp({7, 1, 2, 3, 4}), "opened"},
      {"timestamp with more times than flags", 0, timestamp({1, 1, 2, 3, 4, 5, 6, 7, 8}),
       "unsupported Zip archive: flags and len don't match in extended timestamp field"},
      {"timestamp cut inside a time", 0, timestamp({1, 1, 2}),
       "unsupported Zip archive: flags and len don't match in extended timestamp field"},
      {"timestamp without flags", 0, timestamp({}),
       "unsupported Zip archive: flags and len don't match in extended timestamp field"},
      {"timestamp of an unknown kind", 0, timestamp({9, 1, 2, 3, 4}),
       "unsupported Zip archive: found unsupported timestamps in the extended timestamp header"},
      {"AES method without its field",
       99,
       {},
       "invalid Zip archive: AES encryption without AES extra data field"},
      {"AES field of odd length", 99,
       test::extra_field(0x9901, std::vector<std::uint8_t>{2, 0, 'A', 'E', 3, 8}),
       "unsupported Zip archive: AES extra data field has an unsupported length"},
      {"AES other vendor", 99, test::aes_extra(2, "XY"), "invalid Zip archive: Invalid AES vendor"},
      {"AES vendor version 3", 99, test::aes_extra(3),
       "invalid Zip archive: Invalid AES vendor version"},
      {"AES strength 4", 99, test::aes_extra(2, "AE", 4),
       "invalid Zip archive: Invalid AES encryption strength"},
      {"ZIP64 field too short for the sizes it stands for", 0,
       test::extra_field(0x0001, std::vector<std::uint8_t>(8)),
       "invalid Zip archive: ZIP64 extra-data field is the wrong length"},
      {"a field cut short by the end of the extras", 0, {0x0a, 0x00, 0x40, 0x00, 1, 2}, "opened"},
  };
  for (const Case& c : cases) {
    ZipMember m = stored_member("rose.pes", "stitches");
    m.method = c.method;
    m.extra = c.extra;
    auto bytes = zip_file({m});
    // The case's description doubles as a switch: text that starts with "ZIP64" gets the changed
    // header. Rewording that case would silently turn off the saturation below.
    if (std::string_view(c.what).starts_with("ZIP64")) {
      // Saturate both sizes in the directory's header so that the field must hold two values.
      const std::size_t end = bytes.size() - 22;
      // As in the test above, two bytes of the offset suffice for so small an archive.
      const std::size_t header = bytes[end + 16] | bytes[end + 17] << 8;
      // Offsets 20 and 24 are the compressed and the plain size. With both saturated, the ZIP64
      // field has to supply two 8-byte values, 16 bytes, but the case gives it 8.
      put32(bytes, header + 20, 0xFFFFFFFF);
      put32(bytes, header + 24, 0xFFFFFFFF);
    }
    EXPECT_EQ(open_error(bytes), c.error) << c.what;
  }
}

// --- names -----------------------------------------------------------------------------------

TEST(ZipNames, DecodedByFlagCodePageOrUnicodeField) {
  // Without the UTF-8 flag the bytes are read as code page 437: 0x81 is "ü", 0xE1 "ß" and 0xA4
  // "ñ". The literal must be split before "e.pes", because a hex escape takes in every hex digit
  // that follows and "e" is one.
  ZipMember cp437 = stored_member(
      "Bl\x81"
      "ten/Gr\xE1\xA4"
      "e.pes",
      "x");
  ZipMember utf8 = stored_member("Füße.pes", "x");
  utf8.flags = test::kZipUtf8Name;
  ZipMember unicode = stored_member("Gr?sse.pes", "x");
  unicode.extra = test::unicode_path_extra("Gr?sse.pes", "Größe.pes");
  // The field's first byte is its version. Version 2 is not understood, so the field is ignored
  // and the header's name stays, with no error raised although its CRC is 0.
  ZipMember later_version = stored_member("plain.pes", "x");
  later_version.extra = test::extra_field(0x7075, std::vector<std::uint8_t>{2, 0, 0, 0, 0, 'z'});
  auto bytes = zip_file({cp437, utf8, unicode, later_version});
  auto archive = ZipArchive::open(memory_zip_source(bytes));
  ASSERT_TRUE(archive.ok()) << archive.error();
  std::vector<std::string> names;
  for (const ZipEntry& e : archive->entries())
    names.push_back(e.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Blüten/Grßñe.pes", "Füße.pes", "Größe.pes", "plain.pes"}));

  // A CRC that does not match the header's name refuses the archive; the reader does not fall back
  // to the header's name.
  ZipMember bad_crc = stored_member("Gr?sse.pes", "x");
  bad_crc.extra = test::unicode_path_extra("Gr?sse.pes", "Größe.pes", 1234);
  EXPECT_EQ(open_error(zip_file({bad_crc})),
            "invalid Zip archive: CRC32 checksum failed on Unicode extra field");
  // Here the CRC fits, so the field's text is looked at, and 0xFF cannot occur in UTF-8.
  ZipMember bad_field_text = stored_member("a.pes", "x");
  bad_field_text.extra = test::unicode_path_extra("a.pes", "\xFF.pes");
  EXPECT_EQ(open_error(zip_file({bad_field_text})), "invalid Zip archive: Invalid UTF-8");
  // These bytes are fine as code page 437, as in the first member above. The flag makes them
  // UTF-8, where 0xE1 starts a three-byte character and the "e" after 0xA4 is no continuation
  // byte.
  ZipMember bad_utf8 = stored_member(
      "Gr\xE1\xA4"
      "e.pes",
      "x");
  bad_utf8.flags = test::kZipUtf8Name;
  EXPECT_EQ(open_error(zip_file({bad_utf8})), "invalid Zip archive: Invalid UTF-8");
}

// A member name beside the same text taken as a file's path: the zip's rule also cuts at "\",
// gives the empty text for none and passes over a drive.
TEST(ZipNames, LowerExtension) {
  constexpr auto none = std::nullopt;
  // For "x\.pes" the member rule cuts at the backslash and is left with ".pes", a name that merely
  // starts with a dot, while the file rule sees one name with the extension "pes". "rose." shows
  // another split: the file rule tells an empty extension from none, the member rule cannot.
  struct Case {
    std::string name;
    std::string member;
    std::optional<std::string> file;
  } cases[] = {
      {"Fonts/A.PES", "pes", "pes"},
      {"a.tar.gz", "gz", "gz"},
      {"README", "", none},
      {".hidden", "", none},
      {"..", "", none},
      {"rose.", "", ""},
      {"..pes", "pes", "pes"},
      {"x\\Y.Dst", "dst", "dst"},
      {"x.pes\\rose", "", "pes\\rose"},
      {"x\\.pes", "", "pes"},
      {"dir.pes/", "pes", "pes"},
      {"a/./", "", none},
      {"a/b/..", "", none},
      {"", "", none},
      {"C:", "", none},
      {"C:rose.JEF", "jef", "jef"},
      {"Ä.PÉS", "pÉs", "pÉs"},
      {"a/.pes", "", none},
  };
  // In both rules a slash at the end is skipped, so "dir.pes/" still has an extension, and only
  // ASCII letters are lowered: "PÉS" becomes "pÉs".
  for (const Case& c : cases) {
    EXPECT_EQ(lower_extension(c.name), c.member) << c.name;
    EXPECT_EQ(lowered_file_extension(c.name), c.file) << c.name;
  }
  // The cap depends on the extension whatever its case: 16 MiB for svg, 64 MiB for md and docx,
  // and 8 MiB for pes and for names without an extension. The read tests further down rely on
  // these numbers.
  EXPECT_EQ(member_cap("Big.SVG"), 16u << 20);
  EXPECT_EQ(member_cap("notes.Md"), 64u << 20);
  EXPECT_EQ(member_cap("x.docx"), 64u << 20);
  EXPECT_EQ(member_cap("design.pes"), 8u << 20);
  EXPECT_EQ(member_cap("README"), 8u << 20);
}

TEST(ZipNames, MemberFileNameIsTheLastPieceAfterEitherSeparator) {
  // The last piece is returned as it stands: case is kept, ".." is not resolved, and a name ending
  // in a separator gives the empty text, unlike the extension rule, which skips that separator.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b\\c.pes", "c.pes"}, {"c.pes", "c.pes"}, {"Fonts\\A.PES", "A.PES"},
      {"dir.pes/", ""},        {"a/..", ".."},     {"", ""},
  };
  for (const auto& [name, last] : cases)
    EXPECT_EQ(member_file_name(name), last) << name;
}

TEST(ZipNames, SafeName) {
  // Accepted names come back unchanged, with ".." and backslashes still in them. Steps up are
  // allowed while they stay inside: "a/b/../../c.pes" goes two down, two up and one down. "..a" is
  // an ordinary name, and "ab:c" has no single drive letter before its colon.
  for (std::string_view name : {"rose.pes", "a/b/rose.pes", "a\\b.pes", "a/../b.pes", "./x",
                                "a/b/../../c.pes", "..a/b", "ab:c"})
    EXPECT_EQ(safe_name(name), std::string(name)) << name;
  // Refused are names that begin at a root, a drive or a server, and those that climb out at some
  // point: "a/../../evil.pes" goes one down and then two up. Both separators count.
  for (std::string_view name :
       {"../evil.pes", "C:\\evil.pes", "c:evil.pes", "\\evil.pes", "/evil.pes", "a/../../evil.pes",
        "\\\\server\\share\\x", "\\\\?\\C:\\x", "a\\..\\..\\x", ".."})
    EXPECT_EQ(safe_name(name), std::nullopt) << name;
  // The explicit length is needed, as a view made from the plain literal would end at the zero
  // byte and hold just "a".
  EXPECT_EQ(safe_name(std::string_view("a\0b", 3)), std::nullopt);
}

// --- reading members -------------------------------------------------------------------------

class ZipRead : public ::testing::Test {
 protected:
  // Numbers the files test1.zip, test2.zip and so on, so a test that makes many zips never
  // overwrites one it still reads. GoogleTest builds a new fixture for each test, which starts the
  // count again.
  std::filesystem::path zip(const std::vector<ZipMember>& members, const ZipLayout& layout = {}) {
    return dir_.write("test" + std::to_string(++count_) + ".zip", zip_file(members, layout));
  }
  test::ScratchDir dir_;
  int count_ = 0;
};

TEST_F(ZipRead, StoredDeflatedAndDeflate64Members) {
  // With the repeat there are 120,000 bytes, more than the 65,536 that Deflate64 can look back,
  // and the repeat lies beyond that reach. Decoding therefore has to go on correctly after its
  // window has filled.
  auto text = noise_bytes(70000, 2);
  text.insert(text.end(), text.begin(), text.begin() + 50000);  // repeats 70,000 bytes back
  ZipMember d64 = stored_member("far.jef", text);
  // Method 9 is Deflate64. The number is just a label in the headers, so the compressed bytes must
  // be supplied with it; the plain data stays in the member for its size and CRC.
  d64.method = 9;
  d64.compressed = test::deflate64_compress(text);
  auto path = zip({stored_member("rose.pes", "stitches"), deflated_member("a/tulip.dst", text), d64,
                   stored_member("empty.txt", "")});
  EXPECT_EQ(read_zip_entry(path, "rose.pes").value(), bytes_of("stitches"));
  EXPECT_EQ(read_zip_entry(path, "a/tulip.dst").value(), text);
  EXPECT_EQ(read_zip_entry(path, "far.jef").value(), text);
  // An empty member is read successfully as no bytes, whereas an empty zip file is an error.
  EXPECT_EQ(read_zip_entry(path, "empty.txt").value(), std::vector<std::uint8_t>{});
}

TEST_F(ZipRead, Zip64SizesAndEndRecords) {
  auto data = noise_bytes(5000, 3);
  ZipMember a = deflated_member("a.pes", data);
  // The ZIP64 forms are switched on by hand, so members of 5,000 and 6 bytes exercise them without
  // data beyond 4 GiB.
  a.zip64 = true;
  ZipMember b = stored_member("b.pes", "second");
  b.zip64 = true;
  ZipLayout layout;
  layout.zip64_end = true;
  auto path = zip({a, b}, layout);
  auto archive = open_zip(path);
  ASSERT_TRUE(archive.ok()) << archive.error().detail;
  EXPECT_EQ(archive->entries()[0].size, 5000u);
  EXPECT_EQ(read_zip_entry(path, "a.pes").value(), data);
  EXPECT_EQ(read_zip_entry(path, "b.pes").value(), bytes_of("second"));
}

TEST_F(ZipRead, MembersAreFoundByExactNameOrWithBackslashesAsSlashes) {
  // Lookup treats case as significant but lets "/" in the request match "\" in the archive. Of two
  // members with the same name the first in the directory is returned, so "second" cannot be
  // reached by name.
  auto path = zip({stored_member("rose.pes", "lower"), stored_member("Fonts\\A.pes", "backslash"),
                   stored_member("dup.pes", "first"), stored_member("dup.pes", "second")});
  EXPECT_EQ(read_zip_entry(path, "Rose.PES").error(),
            ReadError::damaged("zip: specified file not found in archive"));
  EXPECT_EQ(read_zip_entry(path, "rose.pes").value(), bytes_of("lower"));
  EXPECT_EQ(read_zip_entry(path, "Fonts\\A.pes").value(), bytes_of("backslash"));
  EXPECT_EQ(read_zip_entry(path, "Fonts/A.pes").value(), bytes_of("backslash"));
  EXPECT_EQ(read_zip_entry(path, "Fonts/a.pes").error(),
            ReadError::damaged("zip: specified file not found in archive"));
  EXPECT_EQ(read_zip_entry(path, "dup.pes").value(), bytes_of("first"));
}

TEST_F(ZipRead, AnArchiveKeepsOnlyTheEntriesAskedFor) {
  auto path =
      zip({stored_member("a.pes", "1"), stored_member("b.pes", "2"), stored_member("c.pes", "3")});
  // The second argument limits how many entries are kept, in directory order. A member past the
  // limit cannot be found afterwards, though it is in the file; without the argument all three are
  // kept.
  auto archive = open_zip(path, 2);
  ASSERT_TRUE(archive.ok());
  ASSERT_EQ(archive->entries().size(), 2u);
  EXPECT_EQ(archive->find("b.pes"), 1u);
  EXPECT_FALSE(archive->find("c.pes"));
  EXPECT_EQ(open_zip(path)->entries().size(), 3u);
}

TEST_F(ZipRead, MemberRefusals) {
  auto data = noise_bytes(20000, 4);
  auto deflated = test::deflate_raw(data);
  auto d64 = test::deflate64_compress(data);
  // Swaps method and payload but keeps the 20,000 plain bytes as data, so the declared size and
  // CRC remain those of the real content and the payload alone causes the failure.
  auto member = [&](std::uint16_t method, std::vector<std::uint8_t> payload) {
    ZipMember m = stored_member("m.pes", data);
    m.method = method;
    m.compressed = std::move(payload);
    return m;
  };
  ZipMember bad_crc = stored_member("m.pes", "stitches");
  bad_crc.crc = 0x12345678;
  ZipMember encrypted = stored_member("m.pes", "stitches");
  encrypted.flags = test::kZipEncrypted;
  ZipMember aes = member(99, deflated);
  aes.extra = test::aes_extra();
  ZipMember aes_encrypted = aes;
  aes_encrypted.flags = test::kZipEncrypted;
  // Copied from the AES member so that the encrypted flag is the one difference. With the flag a
  // password is asked for; without it the text says that the password is incorrect.
  auto garbage = deflated;
  // Deflate reads bits from the low end: a first byte of 0xFF means "last block" and then block
  // type 3, which is reserved. The decoder thus meets an error at once and does not run out of
  // input, as the shortened payloads do.
  for (std::size_t i = 0; i < 40; ++i)
    garbage[i] = 0xFF;
  struct Case {
    const char* what;
    ZipMember m;
    const char* detail;
  };
  std::vector<Case> cases = {
      {"bad CRC", bad_crc, "zip: Invalid checksum"},
      {"encrypted", encrypted, "zip: unsupported Zip archive: Password required to decrypt file"},
      {"AES data without the encrypted flag", aes, "zip: provided password is incorrect"},
      {"AES and encrypted", aes_encrypted,
       "zip: unsupported Zip archive: Password required to decrypt file"},
      {"unknown method", member(14, deflated),
       "zip: unsupported Zip archive: Compression method not supported"},
      {"deflate cut short",
       member(8, std::vector<std::uint8_t>(deflated.begin(), deflated.begin() + 1000)),
       "zip: incomplete deflate stream"},
      {"deflate garbage", member(8, garbage), "zip: corrupt deflate stream"},
      {"deflate64 cut short", member(9, std::vector<std::uint8_t>(d64.begin(), d64.begin() + 900)),
       "zip: incomplete deflate stream"},
      {"deflate64 with another member's CRC",
       [&] {
         ZipMember m = member(9, d64);
         // The stream itself is whole and decodes to the end, so the checksum is the one thing
         // left to fail.
         m.crc = 1;
         return m;
       }(),
       "zip: Invalid checksum"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_zip_entry(zip({c.m}), "m.pes").error(), ReadError::damaged(c.detail)) << c.what;

  auto bytes = zip_file({stored_member("m.pes", "stitches")});
  // The first local header starts at byte 0. The directory stays intact, so the member is still
  // listed and the damage shows when its local header is read.
  bytes[0] = 'X';
  auto broken_local = dir_.write("local.zip", bytes);
  EXPECT_EQ(read_zip_entry(broken_local, "m.pes").error(),
            ReadError::damaged("zip: invalid Zip archive: Invalid local file header"));
}

// One member's data read under many names is how a zip of a few kilobytes unpacks to
// gigabytes; every entry after the first to use some bytes is refused.
TEST_F(ZipRead, MembersOverlappingAnEarlierOneAreRefused) {
  const auto overlap =
      ReadError::damaged("zip: invalid Zip archive: Member overlaps an earlier member");
  std::vector<ZipMember> copies = {deflated_member("d00.dst", noise_bytes(4000, 6))};
  for (int i = 1; i < 50; ++i) {
    ZipMember copy = copies[0];
    // A full copy, so size, CRC and method agree with the shared data and the overlap is the sole
    // ground for refusal. same_data_as is the index of the member whose bytes are used again, here
    // d00.dst.
    copy.name = fmt::format("d{:02}.dst", i);
    copy.same_data_as = 0;
    copies.push_back(std::move(copy));
  }
  auto path = zip(copies);
  // Each call is given just the path and a name, so d01.dst is refused even when d00.dst was not
  // read through the same call. Position in the directory decides, not the order of reading.
  EXPECT_EQ(read_zip_entry(path, "d00.dst").value(), copies[0].data);
  for (int i = 1; i < 50; ++i)
    EXPECT_EQ(read_zip_entry(path, fmt::format("d{:02}.dst", i)).error(), overlap) << i;

  // Data that runs into the next member's local header, whichever of the two the directory
  // lists first: the later entry is the one refused. Neighbours that only touch are both read.
  auto into_next = [](bool reversed) {
    auto bytes = zip_file({stored_member("a.pes", "first"), stored_member("b.pes", "second")});
    const std::array<std::uint8_t, 4> central = {0x50, 0x4b, 0x01, 0x02};
    // The first match is the header of a.pes, since the directory follows all member data and
    // lists a.pes first.
    auto at = std::search(bytes.begin(), bytes.end(), central.begin(), central.end());
    // Offset 20 is the compressed size. a.pes takes 30 + 5 + 5 = 40 bytes with its local header
    // and name; a size of 6 instead of 5 moves its end to 41, one byte into the header of b.pes.
    put32(bytes, static_cast<std::size_t>(at - bytes.begin()) + 20, 6);  // a.pes: one byte more
    if (reversed) {
      // The two directory entries change places.
      const std::size_t first = static_cast<std::size_t>(at - bytes.begin());
      // 46 fixed bytes and a five-letter name. The header of b.pes has the same length, so once
      // a.pes is cut out, inserting at first + 51 lands right behind b.pes. The directory's total
      // size is unchanged and the end record stays valid.
      const std::size_t size_a = 46 + 5;
      std::vector<std::uint8_t> a(bytes.begin() + first, bytes.begin() + first + size_a);
      bytes.erase(bytes.begin() + first, bytes.begin() + first + size_a);
      bytes.insert(bytes.begin() + first + 46 + 5, a.begin(), a.end());
    }
    return bytes;
  };
  auto forward_bytes = into_next(false);
  auto forward = ZipArchive::open(memory_zip_source(forward_bytes));
  ASSERT_TRUE(forward.ok()) << forward.error();
  // The member with the false size is the one that opens here: of two overlapping entries the
  // earlier in the directory is kept, whichever of them is wrong.
  EXPECT_TRUE(forward->open_member(0).ok());
  EXPECT_EQ(forward->open_member(1).error(),
            "invalid Zip archive: Member overlaps an earlier member");
  auto backward_bytes = into_next(true);
  auto backward = ZipArchive::open(memory_zip_source(backward_bytes));
  ASSERT_TRUE(backward.ok()) << backward.error();
  // Confirms the swap before the next two checks, which would mean something else if a.pes were
  // still first.
  ASSERT_EQ(backward->entries()[0].name, "b.pes");
  EXPECT_TRUE(backward->open_member(0).ok());
  EXPECT_EQ(backward->open_member(1).error(),
            "invalid Zip archive: Member overlaps an earlier member");
  // Here the first member ends exactly where the next local header starts. Taking an end equal to
  // the next start as overlap would refuse ordinary zips.
  auto touching = zip(two_members());
  EXPECT_TRUE(read_zip_entry(touching, "rose.pes").ok());
  EXPECT_TRUE(read_zip_entry(touching, "a/tulip.dst").ok());
}

TEST_F(ZipRead, ABudgetBoundsWhatAllMembersTogetherYield) {
  constexpr std::size_t kMiB = 1u << 20;
  std::vector<std::uint8_t> zeros(kMiB + 1);
  auto first = [&](std::size_t n) { return std::span(zeros).first(n); };
  ZipMember lying = deflated_member("lying.pes", first(kMiB));
  // Declares nothing but yields a full MiB, so a check of the declared size lets it through. One
  // MiB is also well below the 8 MiB cap for pes, which leaves the budget as the limit that stops
  // it.
  lying.declared_size = 0;
  auto path = zip(
      {deflated_member("half.pes", first(kMiB / 2)), deflated_member("rest.pes", first(kMiB / 2)),
       deflated_member("one.pes", first(1)), deflated_member("none.pes", first(0)), lying});
  auto archive = open_zip(path);
  ASSERT_TRUE(archive.ok());
  const auto spent = ReadError::damaged("zip: the members read unpack to more than 1 MiB: stopped");

  // One budget is passed to successive reads and adds up what they yield: 524,288 twice gives
  // exactly 1,048,576, which is still allowed.
  ZipReadBudget budget{kMiB};
  EXPECT_EQ(read_zip_member(*archive, "half.pes", budget)->size(), kMiB / 2);
  EXPECT_EQ(read_zip_member(*archive, "rest.pes", budget)->size(), kMiB / 2);  // at the limit
  EXPECT_EQ(budget.used, kMiB);
  EXPECT_EQ(read_zip_member(*archive, "one.pes", budget).error(), spent);  // one byte past
  // With nothing left, a member of no bytes still reads. The refused one.pes cost nothing either,
  // as its declared size was enough to turn it away; used has not moved.
  EXPECT_EQ(read_zip_member(*archive, "none.pes", budget)->size(), 0u);
  EXPECT_EQ(budget.used, kMiB);

  // A member declaring less than it yields is stopped one byte past what the budget leaves.
  ZipReadBudget fresh{kMiB};
  EXPECT_EQ(read_zip_member(*archive, "half.pes", fresh)->size(), kMiB / 2);
  EXPECT_EQ(read_zip_member(*archive, "lying.pes", fresh).error(), spent);
  // half.pes leaves 524,288 bytes. The lying member is cut off after 524,289, and those bytes are
  // charged: 524,288 + 524,289 = 1,048,577. A budget can therefore end one byte above its limit.
  EXPECT_EQ(fresh.used, kMiB + 1);
}

TEST_F(ZipRead, CapsByExtension) {
  // Zeros shrink to almost nothing, so large members make small files. Each member is a view of
  // the front of this one buffer, whose size covers the largest, 20 MiB.
  std::vector<std::uint8_t> zeros((20u << 20) + 1);
  auto first = [&](std::size_t n) { return std::span(zeros).first(n); };
  auto path = zip({deflated_member("Big.SVG", first(16777216)),
                   deflated_member("bigger.svg", first(16777217)),
                   deflated_member("notes.md", first(20u << 20)),
                   deflated_member("design.pes", first(9u << 20)),
                   deflated_member("exact.pes", first(8u << 20))});
  EXPECT_EQ(read_zip_entry(path, "Big.SVG")->size(), 16777216u);
  // A cap is inclusive, and the error carries the declared size. The 20 MiB notes.md passes where
  // a 9 MiB design.pes fails, because the limit comes from the extension and not from one common
  // number.
  EXPECT_EQ(read_zip_entry(path, "bigger.svg").error(), ReadError::too_large(16777217));
  EXPECT_EQ(read_zip_entry(path, "notes.md")->size(), 20u << 20);
  EXPECT_EQ(read_zip_entry(path, "design.pes").error(), ReadError::too_large(9u << 20));
  EXPECT_EQ(read_zip_entry(path, "exact.pes")->size(), 8u << 20);
}

TEST_F(ZipRead, AMemberLyingAboutItsSizeStopsOneBytePastTheCap) {
  std::vector<std::uint8_t> zeros((9u << 20));
  ZipMember deflated = deflated_member("bomb.pes", zeros);
  // Below the cap, so the declared size raises no objection and the limit has to be enforced while
  // bytes come out. The same is tried for stored and Deflate64 data, so that no method escapes the
  // count.
  deflated.declared_size = 100;
  ZipMember stored = stored_member("stored.pes", zeros);
  stored.declared_size = 100;
  ZipMember d64 = stored_member("d64.pes", zeros);
  d64.method = 9;
  d64.compressed = test::deflate64_compress(zeros);
  d64.declared_size = 0;
  auto path = zip({deflated, stored, d64});
  // The reported size is 8 MiB plus one, 8,388,608 + 1, not the real 9 MiB: reading stops there,
  // and the full length is never learned.
  for (const char* name : {"bomb.pes", "stored.pes", "d64.pes"})
    EXPECT_EQ(read_zip_entry(path, name).error(), ReadError::too_large(8388609)) << name;
}

TEST(ZipMember, ReadsInSmallPiecesAndChecksTheCrcAtTheEnd) {
  auto data = noise_bytes(3000, 5);
  data.insert(data.end(), data.begin(), data.end());
  ZipMember d64 = stored_member("c.jef", data);
  d64.method = 9;
  d64.compressed = test::deflate64_compress(data);
  auto bytes = zip_file({stored_member("a.pes", data), deflated_member("b.dst", data), d64,
                         folder_member("Fonts/"), folder_member("Old\\")});
  auto archive = ZipArchive::open(memory_zip_source(bytes));
  ASSERT_TRUE(archive.ok()) << archive.error();
  for (std::size_t i = 0; i < 3; ++i) {
    auto reader = archive->open_member(i);
    ASSERT_TRUE(reader.ok()) << reader.error();
    std::vector<std::uint8_t> got;
    // Seven does not divide the 6,000 bytes: 857 full pieces make 5,999 and leave one. The reader
    // must keep its place between calls and cope with a short last piece. Only the first n bytes
    // of the buffer are used after each read.
    std::array<std::uint8_t, 7> piece;
    for (;;) {
      auto n = reader->read(piece);
      ASSERT_TRUE(n.ok()) << n.error();
      // Zero marks the end. An error may still come with the last calls, when the checksum is
      // compared, which is why the result is tested before the value is used.
      if (*n == 0) break;
      got.insert(got.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    EXPECT_EQ(got, data) << i;
    // Reading on after the end keeps giving zero; it is neither an error nor a restart.
    EXPECT_EQ(*reader->read(piece), 0u);
  }
  const auto& e = archive->entries();
  EXPECT_FALSE(e[0].is_folder());
  EXPECT_TRUE(e[3].is_folder());
  // A name ending in a backslash counts as a folder too.
  EXPECT_TRUE(e[4].is_folder());
  EXPECT_EQ(e[1].method, 8);
  EXPECT_EQ(e[2].method, 9);
  EXPECT_TRUE(archive->has_local_header(4));
  // There are five entries, 0 to 4. An index past the last gives false.
  EXPECT_FALSE(archive->has_local_header(5));
}

TEST(ZipMember, RepeatingTextComesWholeThroughAnUnzipBuffer) {
  // zlib may take in the member's last bytes while the buffer is full and output is still due;
  // for text that repeats, some lengths end a buffer there.
  const std::string_view line = "stitch pattern text ";
  // The line is 20 letters long and 61 leaves 1 when divided by 20, so successive sizes end one
  // letter further on and all 20 endings come round. The 492 sizes shift where the compressed data
  // ends against the buffer.
  for (std::size_t size = 20'000; size < 50'000; size += 61) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
      data[i] = static_cast<std::uint8_t>(line[i % line.size()]);
    auto bytes = zip_file({deflated_member("notes.txt", data)});
    auto archive = ZipArchive::open(memory_zip_source(bytes));
    ASSERT_TRUE(archive.ok()) << archive.error();
    auto reader = archive->open_member(0);
    ASSERT_TRUE(reader.ok()) << reader.error();
    std::vector<std::uint8_t> got;
    // The piece has the size of the buffer used for unzipping, because the case depends on how
    // full that buffer is when the input ends.
    std::array<std::uint8_t, kUnzipBuffer> piece;
    for (;;) {
      auto n = reader->read(piece);
      ASSERT_TRUE(n.ok()) << n.error() << " after " << got.size() << " of " << size;
      // A reader that returned zero with output still due would end this loop early without an
      // error; the comparison of the whole data below is what catches it.
      if (*n == 0) break;
      got.insert(got.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    ASSERT_TRUE(got == data) << size;
  }
}

// --- zips made by another program ------------------------------------------------------------

TEST(SevenZip, ReadsTheDeflate64ZipsItWrites) {
  // A missing 7zz fails the test instead of skipping it, so the check against another program
  // cannot drop out unnoticed. The missing corpus in the next test is skipped.
  ASSERT_EQ(std::system("command -v 7zz >/dev/null 2>&1"), 0)
      << "7zz is not installed (scripts/install-deps installs it)";
  test::ScratchDir dir;
  // Far repeats and long runs, which only the 64 KiB window and the long length code carry.
  auto far = noise_bytes(60000, 6);
  far.insert(far.end(), far.begin(), far.end());
  // A "b" at every 70,001st position leaves runs of 70,000 equal bytes. Deflate copies at most 258
  // bytes at a time, Deflate64 up to 65,538, so even the longest copy does not cover a run.
  std::vector<std::uint8_t> runs(300000, 'a');
  for (std::size_t i = 0; i < runs.size(); i += 70001)
    runs[i] = 'b';
  std::string text;
  for (int i = 0; i < 5000; ++i)
    text += "stitch " + std::to_string(i % 97) + " row\n";
  dir.write("in/far.bin", far);
  dir.write("in/runs.bin", runs);
  dir.write("in/Stickmuster/Größe.txt", bytes_of(text));
  for (const char* method : {"Deflate64", "Deflate", "Copy"}) {
    std::string zip = (dir.path() / (std::string(method) + ".zip")).string();
    // Changing into the folder first makes the stored names relative, "far.bin" and not a longer
    // path, which is how they are looked up below. The single quotes keep paths with spaces whole.
    std::string cmd = "cd '" + (dir.path() / "in").string() + "' && 7zz a -tzip -mm=" + method +
                      " '" + zip + "' far.bin runs.bin Stickmuster >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto archive = open_zip(zip);
    ASSERT_TRUE(archive.ok()) << archive.error().detail;
    std::uint16_t expected_method = std::string_view(method) == "Deflate64" ? 9
                                    : std::string_view(method) == "Deflate" ? 8
                                                                            : 0;
    // Noise repeated 60,000 bytes back only shrinks with the larger window.
    for (const char* name : {"runs.bin", "far.bin"}) {
      auto index = archive->find(name);
      ASSERT_TRUE(index.has_value()) << name;
      std::uint16_t m = archive->entries()[*index].method;
      // Under Deflate the expected method for far.bin is 0: the repeat is out of reach,
      // compression gains nothing, and 7zz stores the file as it is. Checking the methods also
      // makes sure that Deflate64 data really was read.
      EXPECT_EQ(m,
                std::string_view(name) == "far.bin" && expected_method == 8 ? 0 : expected_method)
          << method << " " << name;
    }
    EXPECT_EQ(read_zip_entry(zip, "far.bin").value(), far) << method;
    EXPECT_EQ(read_zip_entry(zip, "runs.bin").value(), runs) << method;
    EXPECT_EQ(read_zip_entry(zip, "Stickmuster/Größe.txt").value(), bytes_of(text)) << method;
  }
}

TEST(SevenZip, ReadsRealDesignsBackByteForByte) {
  std::filesystem::path corpus = SKEIN_CORPUS_DIR;
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << test::no_corpus(corpus);
  ASSERT_EQ(std::system("command -v 7zz >/dev/null 2>&1"), 0)
      << "7zz is not installed (scripts/install-deps installs it)";
  test::ScratchDir dir;
  std::string zip = (dir.path() / "real.zip").string();
  // As above, the change of folder makes the entry names relative to the corpus, so joining them
  // to its path gives the original file.
  std::string cmd = "cd '" + corpus.string() + "' && 7zz a -tzip -mm=Deflate64 '" + zip +
                    "' pes jef svg >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto archive = open_zip(zip);
  ASSERT_TRUE(archive.ok()) << archive.error().detail;
  int files = 0;
  for (const ZipEntry& e : archive->entries()) {
    // Folder entries are listed by 7zz as well but have no file content to compare.
    if (e.is_folder()) continue;
    std::ifstream f(corpus / e.name, std::ios::binary);
    std::vector<std::uint8_t> expected(std::istreambuf_iterator<char>(f), {});
    // The caps by extension apply here too: a .pes above 8 MiB or a .svg above 16 MiB in the
    // corpus would fail this test.
    auto got = read_zip_entry(zip, e.name);
    ASSERT_TRUE(got.ok()) << e.name << ": " << got.error().detail;
    EXPECT_EQ(*got, expected) << e.name;
    ++files;
  }
  // Without this, an archive with no files in it would pass, as the loop would have compared
  // nothing.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace skein
