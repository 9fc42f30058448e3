/*
 * Checks the ZXY reader on small files made of one byte, a big-endian length, that many filler
 * bytes and then records. A record is three bytes, flags, x and y, and moves a running position
 * with y negated. Missing records still give a pattern with its end command, while a missing
 * length is an error.
 */
#include "readers/zxy.h"

#include <gtest/gtest.h>

#include "kit/bytes.h"
#include "kit/pattern_builder.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::ByteBuilder;
using test::command_letters;

constexpr std::uint64_t kStitch = 0, kJump = 1, kEnd = 4;

// The filler is as long as skip says, so the records begin just where the reader should look for
// them.
Result<StitchPattern> read_zxy_records(std::uint16_t skip,
                                       std::initializer_list<std::uint8_t> records) {
  return read_machine_file(
      ByteBuilder().u8(0xEE).u16be(skip).fill(skip, 0xEE).bytes(records).take(), "zxy");
}

TEST(Zxy, FlagsSignsAndControls) {
  auto p = read_zxy_records(0, {
                                   0x00, 2, 3,  // a stitch; y is stored upwards
                                   0x0C, 2, 3,  // both flipped
                                   0x02, 4, 4,  // a jump
                                   0x22, 1, 1,  // the jump bit wins over the control bit
                                   0x20, 0, 4,  // needle 4
                                   0x40, 9, 9,  // nothing
                                   0x01, 9, 9,  // nothing
                               });
  ASSERT_TRUE(p.ok()) << p.error();
  // The second record undoes the first, back to (0, 0). The needle record stores 4 and comes out
  // as needle_set_command(5) without moving, and the two ignored records don't add their 9, 9.
  std::vector<Stitch> expected = {{2, -3, kStitch},
                                  {0, 0, kStitch},
                                  {4, -4, kJump},
                                  {5, -5, kJump},
                                  {5, -5, needle_set_command(5)},
                                  {5, -5, kEnd}};
  EXPECT_EQ(p->stitches, expected);
}

TEST(Zxy, TheHeaderLengthMovesTheStart) {
  // Stitches start at 3 + s: with s = 5, the first record is at 8.
  auto p = read_zxy_records(5, {0x00, 1, 1});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->stitches.front(), (Stitch{1, -1, kStitch}));
  // Past the end: only the end.
  auto far = ByteBuilder().u8(0).u16be(0xFFFF).bytes({0, 1, 1}).take();
  // The start would be 3 + 65535 in a file of six bytes.
  EXPECT_EQ(command_letters(*read_machine_file(far, "zxy")), "e");
}

TEST(Zxy, ControlWithXMarkEndsTheStitches) {
  // An x of 0xFF in a control record ends the pattern, where 0 selects a needle. The stitch behind
  // it must not appear.
  auto p = read_zxy_records(0, {0x00, 1, 1, 0x20, 0xFF, 4, 0x00, 1, 1});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "se");
}

TEST(Zxy, ShortFiles) {
  for (std::size_t n : {0, 1, 2})
    EXPECT_EQ(read_machine_file(std::vector<std::uint8_t>(n), "zxy").error(),
              "FALLBACK: the file ends early")
        << n;
  // Three zero bytes are a whole header with a length of 0, so this is an empty pattern and no
  // error.
  auto p = read_machine_file(std::vector<std::uint8_t>(3), "zxy");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "e");
}

}  // namespace
}  // namespace skein
