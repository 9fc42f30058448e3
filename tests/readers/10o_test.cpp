/*
 * Feeds handmade byte records to the 10o and 100 readers through read_machine_file and checks the
 * resulting commands and positions. The offsets in the bytes are relative, while the expected
 * stitches hold running totals. In both formats a record cut off by the end of the data is
 * dropped, and the pattern still closes with an end command.
 */
#include "readers/10o.h"

#include <gtest/gtest.h>

#include "kit/pattern_builder.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::command_letters;

constexpr std::uint64_t kJump = 1;

// A record is a control byte, then y, then x. Plain y values are negated, so 0x00, 5, 3 gives (3,
// -5); the 0x60 bits flip both signs. The 9s after the control codes move nothing, and the record
// behind 0x83 is not read.
TEST(TenO, ReadsRecordsUntilAnUnknownControl) {
  auto p = read_machine_file(std::vector<std::uint8_t>{0x00, 5, 3,  // stitch (3, -5)
                                                       0x60, 5, 3,  // stitch (-3, 5)
                                                       0x10, 1, 2,  // jump (2, -1)
                                                       0x70, 1, 2,  // jump (-2, 1)
                                                       0x81, 9, 9,  // trim
                                                       0x8A, 9, 9,  // nothing
                                                       0x82, 9, 9,  // stop
                                                       0x85, 9, 9,  // colour change
                                                       0x83, 0, 0,  // the end
                                                       0x00, 1, 1},
                             "10o");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "ssjjtpce");
  EXPECT_EQ(p->stitches[0], (Stitch{3, -5, 0}));
  EXPECT_EQ(p->stitches[1], (Stitch{0, 0, 0}));
  EXPECT_EQ(p->stitches[2], (Stitch{2, -1, kJump}));
  EXPECT_EQ(p->stitches[3], (Stitch{0, 0, kJump}));
  EXPECT_EQ(p->stitches[7], (Stitch{0, 0, 4}));
}

TEST(TenO, ACutRecordEndsTheReading) {
  auto p = read_machine_file(std::vector<std::uint8_t>{0x00, 1, 1, 0x00, 1}, "10o");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "se");
}

// Records have four bytes, with x third and y fourth. A value above 128 becomes 128 minus itself,
// and y is then negated: 0x85 is 133, so x is -5; 0x86 is 134, so y is 6. Exactly 128 keeps its
// size, hence (128, -128).
TEST(OneHundred, CoordinatesAbove128CountDown) {
  auto p =
      read_machine_file(std::vector<std::uint8_t>{0x61, 0xFF, 0x85, 0x02,  // stitch (-5, -2)
                                                  0x61, 0x00, 0x80, 0x80,  // stitch (128, -128)
                                                  0x01, 0x00, 0x01, 0x86,  // jump (1, 6)
                                                  0x63, 0x00, 0x00, 0x81,  // jump (0, 1)
                                                  0x60, 0x00, 0x10, 0x10,  // colour change, no move
                                                  0x02, 0x00, 0x10, 0x10,  // colour change
                                                  0x61, 0x00, 0x01},
                        "100");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "ssjjcce");
  EXPECT_EQ(p->stitches[0], (Stitch{-5, -2, 0}));
  EXPECT_EQ(p->stitches[1], (Stitch{123, -130, 0}));
  EXPECT_EQ(p->stitches[2], (Stitch{124, -124, kJump}));
  EXPECT_EQ(p->stitches[3], (Stitch{124, -123, kJump}));
  EXPECT_EQ(p->stitches[5], (Stitch{124, -123, 5}));
}

}  // namespace
}  // namespace skein
