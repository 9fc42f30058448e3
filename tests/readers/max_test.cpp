#include "readers/max.h"

#include <gtest/gtest.h>

#include "kit/pattern_builder.h"
#include "kit/record_files.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::command_letters;
using test::max_file;

TEST(Max, RecordsAreAbsolutePointsScaledBy1235) {
  auto p = read_machine_file(
      max_file({{100, 10}, {100, 10}, {0xFFFFFF, -20}, {-0x800000, 0x7FFFFF}}), "max");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "sssse");
  EXPECT_DOUBLE_EQ(p->stitches[0].x, 123.5);
  EXPECT_DOUBLE_EQ(p->stitches[0].y, 12.35);  // not negated
  EXPECT_EQ(p->stitches[1], p->stitches[0]);  // the same point again, not a move
  EXPECT_DOUBLE_EQ(p->stitches[2].x, -1.235);
  EXPECT_DOUBLE_EQ(p->stitches[2].y, -20 * 1.235);
  EXPECT_DOUBLE_EQ(p->stitches[3].x, -8388608 * 1.235);
  EXPECT_DOUBLE_EQ(p->stitches[3].y, 8388607 * 1.235);
  // The last point is the current one, so the end sits on it.
  EXPECT_EQ(p->stitches[4].x, p->stitches[3].x);
  EXPECT_EQ(p->stitches[4].y, p->stitches[3].y);
}

TEST(Max, CountAndShortFiles) {
  EXPECT_EQ(read_machine_file(std::vector<std::uint8_t>(216), "max").error(),
            "FALLBACK: the file ends early");
  EXPECT_EQ(command_letters(*read_machine_file(max_file({}), "max")), "e");
  // Records past the count are not read.
  EXPECT_EQ(command_letters(*read_machine_file(max_file({{1, 1}, {2, 2}}, 1), "max")), "se");
}

TEST(Max, ACutRecord) {
  auto two = max_file({{1, 1}, {2, 2}});  // 217 + 16 bytes
  // y ending exactly at the end of the file: the record is left out.
  auto exact = two;
  exact.resize(217 + 15);
  EXPECT_EQ(command_letters(*read_machine_file(exact, "max")), "se");
  for (std::size_t size : {217u + 8, 217u + 9, 217u + 11, 217u + 12, 217u + 14}) {
    auto cut = two;
    cut.resize(size);
    EXPECT_EQ(read_machine_file(cut, "max").error(), "FALLBACK: the file ends early") << size;
  }
  // A count larger than the records: the next x field is missing.
  EXPECT_EQ(read_machine_file(max_file({{1, 1}}, 2), "max").error(),
            "FALLBACK: the file ends early");
}

}  // namespace
}  // namespace skein
