/*
 * Checks how seeks and reads move a ByteCursor over a small buffer, and what each gives once the
 * bytes run out. The cursor tests set the public pos directly or let the calls move it, so an
 * expectation often depends on the calls before it. The last test needs no cursor: an empty
 * optional becomes an error, and a full one passes its value through.
 */
#include "pattern/cursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace skein {
namespace {

std::vector<std::uint8_t> bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<std::uint8_t>(i);
  return v;
}

TEST(ByteCursor, SeeksClampAtZeroAndMayPassTheEnd) {
  auto data = bytes(100);
  ByteCursor in(data);
  in.pos = 4;
  ASSERT_TRUE(reader_seek(in, -10, Seek::Relative).ok());
  EXPECT_EQ(in.pos, 0u);
  ASSERT_TRUE(reader_seek(in, 1000, Seek::Absolute).ok());
  EXPECT_EQ(in.pos, 1000u);
  EXPECT_FALSE(read_u32_le(in).has_value());
  EXPECT_TRUE(take_bytes(in, 4).empty());
  EXPECT_EQ(read_bytes(in, 4), std::optional<std::string>(""));
  EXPECT_EQ(in.pos, 1000u);
}

TEST(ByteCursor, SeekFailures) {
  auto data = bytes(8);
  ByteCursor in(data);
  EXPECT_EQ(reader_seek(in, -1, Seek::Absolute).error(), "FALLBACK: negative seek");
  in.pos = 10;
  // 10 + (INT64_MAX - 9) is one past the largest signed 64-bit value; the next seek lands exactly
  // on that value and is allowed.
  EXPECT_EQ(reader_seek(in, INT64_MAX - 9, Seek::Relative).error(),
            "FALLBACK: new position too large");
  EXPECT_TRUE(reader_seek(in, INT64_MAX - 10, Seek::Relative).ok());
}

TEST(ByteCursor, ShortFixedReadMovesToTheEnd) {
  auto data = bytes(6);
  ByteCursor in(data);
  in.pos = 4;
  // Only two of the four bytes are left: the read gives nothing, yet uses them up.
  EXPECT_FALSE(read_u32_le(in).has_value());
  EXPECT_EQ(in.pos, 6u);
  in.pos = 0;
  EXPECT_EQ(read_u32_le(in), 0x03020100u);
  EXPECT_EQ(read_u16_be(in), 0x0405u);
}

TEST(ByteCursor, ReadBytesConsumesTextThatIsNotUtf8) {
  std::vector<std::uint8_t> data = {'a', 0xFF, 'b', 'c'};
  ByteCursor in(data);
  // 0xFF never occurs in UTF-8, so no text comes back, but both bytes count as read.
  EXPECT_FALSE(read_bytes(in, 2).has_value());
  EXPECT_EQ(in.pos, 2u);
  // A length of -1 takes all that is left.
  EXPECT_EQ(read_bytes(in, -1), std::optional<std::string>("bc"));
}

TEST(ByteCursor, EndsEarlyReason) {
  EXPECT_EQ(or_ends_early(std::optional<int>()).error(), "FALLBACK: the file ends early");
  EXPECT_EQ(or_ends_early(std::optional<int>(3)).value(), 3);
}

}  // namespace
}  // namespace skein
