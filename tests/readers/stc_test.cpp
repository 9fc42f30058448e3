/*
 * Puts three-byte records behind a 40-byte header and checks what the stc reader makes of them. A
 * record is a signed x step, a signed y step that gets negated, and a code for a stitch, a jump, a
 * needle or the end.
 */
#include "readers/stc.h"

#include <gtest/gtest.h>

#include "kit/bytes.h"
#include "kit/pattern_builder.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::ByteBuilder;
using test::command_letters;

constexpr std::uint64_t kStitch = 0, kJump = 1, kEnd = 4;

Result<StitchPattern> read_stc_records(std::initializer_list<std::uint8_t> records) {
  return read_machine_file(ByteBuilder().fill(40, 0xEE).bytes(records).take(), "stc");
}

TEST(Stc, RecordsAfterTheHeader) {
  // 0xFE, 0xFF is a step of -2, -1, so the jump goes from (5, -3) to (3, -2). The 9, 9 of the
  // needle record moves nothing, and the lone 7 is a cut record that adds no entry.
  auto p = read_stc_records({5, 3, 1, 0xFE, 0xFF, 0, 0, 0, 2, 9, 9, 10, 1, 1, 1, 7});
  ASSERT_TRUE(p.ok()) << p.error();
  std::vector<Stitch> expected = {{5, -3, kStitch},
                                  {3, -2, kJump},
                                  {3, -2, needle_set_command(1)},  // code 2: needle 0
                                  {3, -2, needle_set_command(9)},  // code 10: needle 8
                                  {4, -3, kStitch},
                                  {4, -3, kEnd}};
  EXPECT_EQ(p->stitches, expected);
}

TEST(Stc, CodeTwentyFiveEndsTheStitches) {
  auto p = read_stc_records({5, 3, 1, 0, 0, 25, 5, 3, 1});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "se");
  EXPECT_EQ(p->stitches.back(), (Stitch{5, -3, kEnd}));
}

TEST(Stc, ShortFilesNeverFail) {
  // 42 bytes hold two of a record's three; a third 1 would make it a stitch.
  for (std::size_t n : {0, 39, 40, 42}) {
    auto p = read_machine_file(std::vector<std::uint8_t>(n, 1), "stc");
    ASSERT_TRUE(p.ok()) << n;
    EXPECT_EQ(command_letters(*p), "e") << n;
  }
}

}  // namespace
}  // namespace skein
