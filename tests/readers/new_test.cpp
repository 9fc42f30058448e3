#include "readers/new.h"

#include <gtest/gtest.h>

#include "kit/bytes.h"
#include "kit/pattern_builder.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::ByteBuilder;
using test::command_letters;

constexpr std::uint64_t kStitch = 0, kJump = 1, kEnd = 4, kColorChange = 5;

Result<StitchPattern> read_new_records(std::initializer_list<std::uint8_t> records) {
  return read_machine_file(ByteBuilder().u8(0x11).u8(0x11).bytes(records).take(), "new");
}

TEST(New, SignsAndKinds) {
  auto p = read_new_records({
      10,  3,   0x00,  // a stitch; y is stored upwards
      10,  3,   0x40,  // x negated
      10,  3,   0x20,  // y upwards
      10,  3,   0x61,  // a jump with both flipped
      200, 200, 0x03,  // the colour-change bit wins over the jump bit
      1,   1,   0x08,  // nothing
      1,   1,   0x04,  // nothing
  });
  ASSERT_TRUE(p.ok());
  std::vector<Stitch> expected = {{10, -3, kStitch}, {0, -6, kStitch},     {10, -3, kStitch},
                                  {0, 0, kJump},     {0, 0, kColorChange}, {0, 0, kEnd}};
  EXPECT_EQ(p->stitches, expected);
}

TEST(New, CodeSeventeenEndsTheStitches) {
  auto p = read_new_records({1, 1, 0x00, 1, 1, 0x51, 1, 1, 0x00});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "se");
  // 0x31 is the same kind with the y flag; 0x12 is another kind, with the colour bit.
  EXPECT_EQ(command_letters(*read_new_records({1, 1, 0x31, 1, 1, 0x00})), "e");
  EXPECT_EQ(command_letters(*read_new_records({1, 1, 0x12, 1, 1, 0x00})), "cse");
}

TEST(New, ShortFilesNeverFail) {
  for (std::size_t n : {0, 1, 2, 4}) {
    auto p = read_machine_file(std::vector<std::uint8_t>(n, 0), "new");
    ASSERT_TRUE(p.ok()) << n;
    EXPECT_EQ(command_letters(*p), "e") << n;
  }
}

}  // namespace
}  // namespace skein
