/*
 * Checks the u01 reader and the dat reader, which has its own mode in read_u01_stitches. A u01
 * record is control, y step, x step, with the kind in the control's low five bits, 0x20 flipping x
 * and 0x40 flipping y; the records start at byte 256. dat first reads such records from byte 0,
 * each marked by bit 7 of its control. If a control without that bit stops it before an end code,
 * a second layout is read from byte 256 into the same pattern.
 */
#include "readers/u01.h"

#include <gtest/gtest.h>

#include "kit/pattern_builder.h"
#include "kit/record_files.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::command_letters;
using test::records_at;

constexpr std::uint64_t kJump = 1;

struct OneRecord {
  std::uint8_t control, b1, b2;
  std::string letters;
  Stitch last;  // the entry before the end
};

TEST(U01, EachControlCodeMakesItsCommands) {
  // A record that carries a command adds a stitch or jump after it if it also has a step: 0x22, 0,
  // 0 gives fe, but 0x22, 5, 3 gives fse and ends at (-3, -5), since 0x20 flips x.
  const std::vector<OneRecord> cases = {
      {0x00, 5, 3, "se", {3, -5, 0}},
      {0x60, 5, 3, "se", {-3, 5, 0}},
      {0x01, 5, 3, "je", {3, -5, kJump}},
      {0x22, 0, 0, "fe", {0, 0, 12}},
      {0x22, 5, 3, "fse", {-3, -5, 0}},
      {0x03, 0, 1, "fje", {1, 0, kJump}},
      {0x04, 1, 0, "wse", {0, -1, 0}},
      {0x05, 0, 0, "we", {0, 0, 11}},
      {0x05, 2, 2, "wje", {2, -2, kJump}},
      {0x06, 0, 0, "te", {0, 0, 2}},
      {0x07, 1, 1, "tje", {1, -1, kJump}},
      {0x08, 0, 0, "pe", {0, 0, 3}},
      {0x08, 0, 7, "pje", {7, 0, kJump}},
      {0x6A, 2, 4, "nje", {-4, 2, kJump}},
      {0x09, 0, 0, "ne", {0, 0, needle_set_command(2)}},
      {0x17, 0, 0, "ne", {0, 0, needle_set_command(16)}},
      {0x18, 0, 0, "e", {0, 0, 4}},
      {0x1F, 9, 9, "e", {0, 0, 4}},
  };
  for (const OneRecord& c : cases) {
    auto p = read_machine_file(records_at(256, {c.control, c.b1, c.b2}), "u01");
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(command_letters(*p), c.letters) << int(c.control);
    // A failed letters check doesn't stop the test, so this keeps the indexing below off an empty
    // list.
    ASSERT_GE(p->stitches.size(), 1u);
    // Codes 0x18 and 0x1F give nothing but the end, which is then compared itself.
    const Stitch& last =
        p->stitches.size() > 1 ? p->stitches[p->stitches.size() - 2] : p->stitches[0];
    EXPECT_EQ(last, c.last) << int(c.control);
  }
}

TEST(U01, NeedleRecordSetsItsNeedleThenJumps) {
  auto p = read_machine_file(records_at(256, {0x6A, 0x02, 0x04}), "u01");
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p->stitches.size(), 3u);
  EXPECT_EQ(p->stitches[0], (Stitch{0, 0, needle_set_command(3)}));  // needle 2
  EXPECT_EQ(p->stitches[1], (Stitch{-4, 2, kJump}));
  EXPECT_EQ(p->stitches[2], (Stitch{-4, 2, 4}));
}

TEST(U01, RecordsStartAfterTwoHeaderBlocksAndStopAtTheEndCode) {
  // A stitch in the header is not read; nothing after the end code is either, nor a cut record.
  auto file = records_at(256, {0x00, 1, 1, 0x00, 0, 2, 0x18, 0, 0, 0x00, 9, 9});
  file[0] = 0x00;
  file[1] = 0x7F;
  auto p = read_machine_file(file, "u01");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "sse");
  EXPECT_EQ(p->stitches[2], (Stitch{3, -1, 4}));

  auto cut = read_machine_file(records_at(256, {0x00, 1, 1, 0x00, 5}), "u01");
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(command_letters(*cut), "se");
  EXPECT_EQ(command_letters(*read_machine_file(std::vector<std::uint8_t>(100), "u01")), "e");
}

TEST(U01, DatModeStopsAtAControlWithoutBit7) {
  std::vector<std::uint8_t> bytes = {0x80, 1, 1, 0x00, 2, 2};
  ByteCursor in(bytes);
  StitchPattern p;
  // The result is false when reading stops without an end code, as it does here at the 0x00
  // control, whose record adds no entry.
  auto r = read_u01_stitches(in, p, U01Mode::Dat);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_EQ(command_letters(p), "s");  // no end: the caller goes on
}

TEST(Dat, FirstVariantReadsLikeU01FromTheStart) {
  auto p = read_machine_file(
      std::vector<std::uint8_t>{0x80, 5, 3, 0xE1, 1, 1, 0x88, 0, 0, 0x98, 0, 0, 0x00, 1, 1}, "dat");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "sjpe");
  EXPECT_EQ(p->stitches[1], (Stitch{2, -4, kJump}));  // 0xE1: both signs flipped
}

TEST(Dat, FirstVariantRefusesNeedles) {
  // 0x89 and 0x97 are the first and last needle codes with bit 7 set. One such record fails the
  // whole read, even after a good stitch.
  for (std::uint8_t control : {0x89, 0x97})
    EXPECT_EQ(
        read_machine_file(std::vector<std::uint8_t>{0x80, 1, 1, control, 0, 0}, "dat").error(),
        "FALLBACK: a Barudan DAT needle (no needle-out command is supported)");
}

TEST(Dat, SecondVariantReadsFrom256) {
  // This layout is x step, y step, control, and bit 7 of a step byte is its sign: 0x83 is -3. A
  // trim or colour change with a step adds a jump after the command.
  auto p = read_machine_file(records_at(256, {0x03, 0x05, 0x07,  // stitch (3, -5)
                                              0x83, 0x85, 0x84,  // stitch (-3, 5)
                                              0x01, 0x02, 0x04,  // jump (1, -2)
                                              0x00, 0x00, 0x80,  // trim
                                              0x01, 0x00, 0x80,  // trim, jump (1, 0)
                                              0x00, 0x00, 0x87,  // colour change
                                              0x82, 0x81, 0x87,  // colour change, jump (-2, 1)
                                              0x00, 0x00, 0x00,  // the end
                                              0x03, 0x03, 0x07}),
                             "dat");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "ssjttjccje");
  EXPECT_EQ(p->stitches[0], (Stitch{3, -5, 0}));
  EXPECT_EQ(p->stitches[1], (Stitch{0, 0, 0}));
  EXPECT_EQ(p->stitches[2], (Stitch{1, -2, kJump}));
  EXPECT_EQ(p->stitches[5], (Stitch{2, -2, kJump}));
  EXPECT_EQ(p->stitches[8], (Stitch{0, -1, kJump}));
}

TEST(Dat, SecondVariantFollowsWhatTheFirstAttemptLeft) {
  auto file = records_at(256, {0x01, 0x00, 0x07});
  // The first attempt stitches to (1, -1) and (2, -2) and jumps to (4, -4) before 0x00 stops it.
  // Those entries stay, and the second layout carries on from there: its step 1, 0 lands on (5,
  // -4).
  const std::uint8_t first[] = {0x80, 1, 1, 0x80, 1, 1, 0x81, 2, 2, 0x00, 0, 0};
  std::copy(std::begin(first), std::end(first), file.begin());
  auto p = read_machine_file(file, "dat");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "ssjse");
  EXPECT_EQ(p->stitches[3], (Stitch{5, -4, 0}));
}

TEST(Dat, SecondVariantOfAShortFileIsOnlyTheEnd) {
  EXPECT_EQ(command_letters(*read_machine_file(std::vector<std::uint8_t>(256), "dat")), "e");
  EXPECT_EQ(command_letters(*read_machine_file(std::vector<std::uint8_t>{0x00, 0, 0}, "dat")), "e");
}

}  // namespace
}  // namespace skein
