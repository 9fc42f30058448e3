/*
 * Checks how XXX, SEW and SHV bytes become stitch patterns. The kit's builders wrap command bytes
 * and thread colours into a file, read_machine_file picks the reader by the extension text, and
 * the result is compared as command letters, positions, threads or an error text. Positions are
 * running totals, so each expected stitch depends on the moves before it. XXX and SEW turn y over
 * while SHV keeps its sign, and SEW and SHV look their threads up in a palette.
 */
#include <gtest/gtest.h>

#include "kit/pattern_builder.h"
#include "kit/xxx_sew_shv.h"
#include "machfile/dispatch.h"
#include "readers/sew.h"
#include "readers/shv.h"

namespace skein {
namespace {

using test::command_letters;
using test::sew_file;
using test::shv_file;
using test::xxx_file;
using test::xxx_file_without_end;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kJump = command_code(StitchCommand::Jump);

// Gives a negative step as its two's complement byte, so b(-3) is 0xFD. A bare -3 in a Bytes list
// wouldn't compile, since braces refuse the narrowing.
std::uint8_t b(int v) {
  return static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
}

TEST(Xxx, ReadsEveryCommand) {
  Bytes commands = {5,    b(-3),                    // stitch (5, 3)
                    0x7D, 0x2C,  0x01, 0x9C, 0xFF,  // jump (300, -100) as stored
                    0x7F, 0x01,  2,    3,           // jump (2, -3)
                    0x7F, 0x03,  0,    0,           // trim only
                    0x7F, 0x03,  1,    1,           // trim, then jump (1, -1)
                    0x7F, 0x08,  0,    0,    0x7F, 0x0A, 0,    0, 0x7F,
                    0x17, 0,     0,    0x7F, 0x05, 0x7F, 0x7F,  // nothing, all four bytes used
                    0x7E, 0xFF,  0xFF, 0x01, 0x00};             // jump (-1, 1) as stored
  auto p = read_machine_file(xxx_file(commands, {0x00FF0000, 0x0000FF}), "xxx");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "sjjttjcccje");
  // The stored y is subtracted: -3 gives 3, the long jump's -100 gives 103, and the short jump's 3
  // gives 100. The 0x7F, 0x05 command must not move anything although its last two bytes aren't
  // zero, or the final jump would not go from (308, 99) to (307, 98).
  EXPECT_EQ(p->stitches[0], (Stitch{5, 3, 0}));
  EXPECT_EQ(p->stitches[1], (Stitch{305, 103, kJump}));
  EXPECT_EQ(p->stitches[2], (Stitch{307, 100, kJump}));
  EXPECT_EQ(p->stitches[5], (Stitch{308, 99, kJump}));
  EXPECT_EQ(p->stitches[9], (Stitch{307, 98, kJump}));
  EXPECT_EQ(p->threads, (std::vector<PatternThread>{PatternThread::colored(0xFF0000),
                                                    PatternThread::colored(0x0000FF)}));
}

TEST(Xxx, EndCodeAndTheColoursBehindIt) {
  // 0x18 ends as 0x7F does; two bytes after the code are passed over; the count is the one at
  // 39; a colour cut off ends the list.
  Bytes commands = {1, 1, 0x7F, 0x18, 9, 9, 0xAA, 0xBB, 0, 0x12, 0x34, 0x56, 0, 0xFF};
  // The bytes 9, 9 belong to the end command, and 0xAA, 0xBB are the two passed over. The first
  // colour is then 0, 0x12, 0x34, 0x56. The count asks for three, but only two bytes are left
  // after that one.
  auto p = read_machine_file(xxx_file_without_end(commands, 3), "xxx");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "se");
  EXPECT_EQ(p->threads, std::vector<PatternThread>{PatternThread::colored(0x123456)});
  // The end code itself may lack its last bytes.
  p = read_machine_file(xxx_file_without_end({1, 1, 0x7F, 0x7F}, 2), "xxx");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_TRUE(p->threads.empty());
}

// Which error comes out depends on where the bytes stop. A lone 0x7F has no command code, a
// command that needs a displacement fails on the missing byte, and a colour change (0x08) does
// without its last two bytes, so there only the end code is missed.
TEST(Xxx, Failures) {
  struct Case {
    Bytes commands;
    std::string_view error;
  } cases[] = {
      {{1, 1, 0x7F}, "XXX ends inside a command"},
      {{1, 1}, "XXX ends without its end code"},
      {{1, 1, 0x7F, 0x08}, "XXX ends without its end code"},
      {{1}, "the file ends early"},
      {{0x7D, 1, 0, 1}, "the file ends early"},
      {{0x7F, 0x01, 5}, "the file ends early"},
      {{0x7F, 0x03}, "the file ends early"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_machine_file(xxx_file_without_end(c.commands, 0), "xxx").error(),
              "FALLBACK: " + std::string(c.error));
  // Read as commands, 0x7F, 0x7F would be an end code. The error shows that a file of 256 bytes
  // has no commands in it yet.
  EXPECT_EQ(read_machine_file(Bytes(256, 0x7F), "xxx").error(),
            "FALLBACK: XXX ends without its end code");
}

TEST(Sew, ReadsPaletteThreadsAndRecords) {
  // The position runs (5, 3), then by jumps to (15, -17) and (10, -17), then by stitches to (11,
  // -18) and (13, -20). Code 0x10 sews like a plain pair, and 0x20 ends the records, so the 3, 3
  // behind it must not show up.
  Bytes records = {5, b(-3), 0x80, 0x05, 0, 0, 0x80, 0x02, 10,   20, 0x80, 0x04, b(-5),
                   0, 0x80,  0x10, 1,    1, 2, 2,    0x80, 0x20, 0,  0,    3,    3};
  auto p = read_machine_file(sew_file({80, 0, 10}, records), "sew");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "scjjsse");
  EXPECT_EQ(p->stitches[0], (Stitch{5, 3, 0}));
  EXPECT_EQ(p->stitches[2], (Stitch{15, -17, kJump}));
  EXPECT_EQ(p->stitches[5], (Stitch{13, -20, 0}));
  ASSERT_EQ(p->threads.size(), 3u);
  // The palette has 79 rows and the index wraps around: 80 becomes row 1, Black. Index 0 is a row
  // of its own, Unknown, and not a missing thread.
  EXPECT_EQ(p->threads[0].description, "Black");
  EXPECT_EQ(p->threads[0].catalog, "1");
  PatternThread unknown = PatternThread::colored(0);
  unknown.description = "Unknown";
  unknown.catalog = "0";
  unknown.brand = unknown.chart = "Sew";
  EXPECT_EQ(p->threads[1], unknown);
  EXPECT_EQ(p->threads[2].color, 0xFF0000u);
}

// Records cut short end the pattern without an error, and the unfinished colour change leaves no
// command behind. A file that stops within its first bytes is refused instead.
TEST(Sew, RecordsEndQuietly) {
  EXPECT_EQ(command_letters(read_machine_file(sew_file({}, {1, 1, 0x80, 0x05}), "sew").value()),
            "se");
  EXPECT_EQ(command_letters(read_machine_file(sew_file({}, {1, 1, 0x80, 0x05, 0}), "sew").value()),
            "se");
  EXPECT_EQ(command_letters(read_machine_file(sew_file({}, {1, 1, 7}), "sew").value()), "se");
  EXPECT_EQ(command_letters(read_machine_file(sew_file({1}, {}), "sew").value()), "e");
  EXPECT_EQ(read_machine_file(Bytes{1}, "sew").error(), "FALLBACK: the file ends early");
  EXPECT_EQ(read_machine_file(Bytes{2, 0, 1, 0}, "sew").error(), "FALLBACK: the file ends early");
}

TEST(Sew, PaletteRowsStayAsTheFormatHasThem) {
  auto rows = sew_palette();
  ASSERT_EQ(rows.size(), 79u);
  // Row 73 is named Ocean Blue with a yellow value, and row 76 Yellow Ocher with a blue one. Both
  // pairings are pinned, so sorting them by eye fails here.
  EXPECT_STREQ(rows[73].name, "Ocean Blue");
  EXPECT_EQ(rows[73].color, 0xFFE505u);
  EXPECT_STREQ(rows[76].name, "Yellow Ocher");
  EXPECT_EQ(rows[76].color, 0x386CAEu);
  EXPECT_STREQ(rows[78].catalog, "78");
}

TEST(Shv, ColourChangesComeFromTheStitchCounts) {
  Bytes eight;
  for (int i = 0; i < 8; ++i)
    eight.insert(eight.end(), {1, 0});
  auto p = read_machine_file(shv_file({{3, 1}, {2, 2}}, eight), "shv");
  ASSERT_TRUE(p.ok()) << p.error();
  // Three stitches use up the first count and two the second, and a change follows each. The last
  // three stitches have no count left, so they run on to the end. That makes two changes for two
  // threads.
  EXPECT_EQ(command_letters(*p), "ssscsscssse");
  ASSERT_EQ(p->threads.size(), 2u);
  EXPECT_EQ(p->threads[0].description, "Blue");
  EXPECT_EQ(p->threads[0].catalog, "1");
  EXPECT_EQ(p->threads[0].brand, "Shv");
  EXPECT_EQ(p->threads[1].description, "Green");
}

TEST(Shv, JumpModeAndEscapes) {
  Bytes records = {1,    2,    0x80, 0x01, 0x01, 0x00, 0xFF, 0x38,  // jump (256, -200)
                   3,    4,                                         // a jump in jump mode
                   0x80, 0x02, 5,    6,                             // jump mode off, a stitch
                   0x80, 0x03, 0x80, 0x07};                         // nothing; a move (-128, 7)
  // A count of 100 is never reached by these records, so no colour change mixes into the letters.
  // The long jump's numbers are big-endian, and y is added as stored: 2 - 200 = -198.
  auto p = read_machine_file(shv_file({{100, 27}}, records, 0, 0), "shv");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "sjjsse");
  EXPECT_EQ(p->stitches[1], (Stitch{257, -198, kJump}));
  EXPECT_EQ(p->stitches[2], (Stitch{260, -194, kJump}));
  EXPECT_EQ(p->stitches[3], (Stitch{265, -188, 0}));
  EXPECT_EQ(p->stitches[4], (Stitch{137, -181, 0}));
  EXPECT_EQ(p->threads[0].description, "Light Brown");
  // The long jump counts three records, an unknown escape one.
  p = read_machine_file(shv_file({{4, 0}, {9, 0}}, {0x80, 0x01, 0, 1, 0, 1, 1, 1, 2, 2}), "shv");
  // In the first file the long jump's three and the pair 1, 1 make up the count of 4, so the
  // change falls before 2, 2.
  EXPECT_EQ(command_letters(*p), "jjcje");
  p = read_machine_file(shv_file({{2, 0}, {9, 0}}, {0x80, 0x07, 1, 1, 2, 2}), "shv");
  EXPECT_EQ(command_letters(*p), "sscse");
}

TEST(Shv, PaletteAndFailures) {
  // The 43 palette rows wrap around too: 43 becomes row 0 and 70 becomes row 27.
  auto p = read_machine_file(shv_file({{9, 43}, {9, 70}}, {1, 1}), "shv");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->threads[0].description, "Black");
  EXPECT_EQ(p->threads[0].catalog, "0");
  EXPECT_EQ(p->threads[1].description, "Light Brown");
  EXPECT_EQ(shv_palette().size(), 43u);
  EXPECT_EQ(read_machine_file(shv_file({}, {1, 1}), "shv").error(),
            "FALLBACK: SHV without colors (KeyError)");
  // The long jump has three of its four displacement bytes. Unlike a cut record in SEW, this is an
  // error.
  auto whole = shv_file({{9, 1}}, {0x80, 0x01, 0, 1, 0});
  EXPECT_EQ(read_machine_file(whole, "shv").error(), "FALLBACK: the file ends early");
  // w and h, the colour count, and a record up to its colour code must be there.
  const std::size_t header = 86 + 1 + 5;
  // These sizes are worked out from the layout shv_file writes, so a change to the builder's
  // header or colour records has to be followed here.
  for (std::size_t size : std::vector<std::size_t>{header, header + 1, header + 2 + 3 * 3 + 4,
                                                   header + 2 + 12 + 1 + 18 + 4}) {
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(read_machine_file(cut, "shv").error(), "FALLBACK: the file ends early") << size;
  }
}

}  // namespace
}  // namespace skein
