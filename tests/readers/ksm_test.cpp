/*
 * Feeds three-byte KSM records, placed from byte 512 on, through the dispatcher and checks the
 * commands they become. Each record's move comes before the effect of its control code. Whether
 * that move is a stitch or a jump depends on earlier records: cuts and needle codes switch to
 * jumps, and resume codes switch back to sewing.
 */
#include "readers/ksm.h"

#include <gtest/gtest.h>

#include "kit/pattern_builder.h"
#include "kit/record_files.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::command_letters;
using test::records_at;

constexpr std::uint64_t kJump = 1;

Result<StitchPattern> read_ksm_records(std::initializer_list<std::uint8_t> records) {
  return read_machine_file(records_at(512, records), "ksm");
}

TEST(Ksm, RecordsAreYThenXWithSignsInTheControl) {
  // The first record moves to (3,-5); the bits in 0x60 flip both signs, so the same bytes lead
  // back to (0,0). Code 5 is a stop, and its zero move adds no stitch.
  auto p = read_ksm_records({5, 3, 0x00, 5, 3, 0x60, 0, 0, 0x05});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "sspe");
  EXPECT_EQ(p->stitches[0], (Stitch{3, -5, 0}));
  EXPECT_EQ(p->stitches[1], (Stitch{0, 0, 0}));
}

TEST(Ksm, ACutBeforeAnyStitchMakesNoTrimButMovesBecomeJumps) {
  // The first record yields nothing, as it neither moves nor follows a stitch. Code 0x13 adds a
  // jump for its move and no trim.
  auto p = read_ksm_records({0, 0, 0x07, 1, 2, 0x00, 1, 1, 0x13});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "jje");
  EXPECT_EQ(p->stitches[0], (Stitch{2, -1, kJump}));
}

TEST(Ksm, MovesAreJumpsFromACutUntilSewingResumes) {
  for (std::uint8_t resume : {23, 24, 25, 27}) {
    auto p = read_ksm_records({1, 1, 0x00,    // stitch
                               1, 1, 0x07,    // stitch, then trim
                               1, 1, 0x00,    // jump
                               0, 0, resume,  // sewing again
                               1, 1, 0x00,    // stitch
                               1, 1, 29,      // stitch, then trim
                               1, 1, 0x00});  // jump
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(command_letters(*p), "sstjsstje") << int(resume);
  }
}

TEST(Ksm, NeedleCodesSetTheNeedleAndCut) {
  // The needle is the code less 10: 12 gives 2 and 18 gives 8. needle_set_command takes one more
  // than the needle, hence 3 and 9.
  auto p = read_ksm_records({1, 1, 12, 1, 1, 18, 1, 1, 0x00});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "snjnje");
  EXPECT_EQ(p->stitches[1], (Stitch{1, -1, needle_set_command(3)}));  // needle 2
  EXPECT_EQ(p->stitches[3].command, needle_set_command(9));           // needle 8
}

TEST(Ksm, AnUnknownCodeEndsTheStitchesAfterItsMove) {
  for (std::uint8_t code : {1, 6, 10, 20, 31}) {
    auto p = read_ksm_records({1, 2, code, 1, 1, 0x00});
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(command_letters(*p), "se") << int(code);
  }
  // Two bytes after the 512 are less than one record, so just the end remains.
  EXPECT_EQ(command_letters(*read_machine_file(std::vector<std::uint8_t>(514), "ksm")), "e");
}

}  // namespace
}  // namespace skein
