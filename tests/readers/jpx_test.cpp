#include "readers/jpx.h"

#include <gtest/gtest.h>

#include "drawing/design.h"
#include "kit/jpx.h"
#include "kit/pattern_builder.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::command_letters;
using test::jpx_file;
using test::jpx_row;

constexpr std::uint64_t kStitch = 0, kJump = 1, kEnd = 4, kColorChange = 5;

Result<StitchPattern> read_with_random_colors(const std::vector<std::uint8_t>& bytes) {
  return read_machine_file(bytes, "jpx", {.jpx_colors = JpxColors::StandIn});
}

TEST(Jpx, TheDispatcherRefusesMadeUpColors) {
  auto file = jpx_file(1, jpx_row(12));
  EXPECT_EQ(read_machine_file(file, "jpx").error(), "FALLBACK: JPX colors are made up at random");
  // build_design reads the same file in substitute colours.
  auto design = build_design(file, "jpx");
  ASSERT_TRUE(design.ok());
  EXPECT_EQ(design->stitches, 12u);
  ASSERT_EQ(design->blocks.size(), 1u);
  EXPECT_EQ(design->blocks[0].color, stand_in_colors()[0]);
  EXPECT_TRUE(design->blocks[0].stand_in);
  auto p = read_with_random_colors(file);
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->threads.empty());
  EXPECT_EQ(command_letters(*p), std::string(12, 's') + "e");
}

TEST(Jpx, NoWholeColorEntryIsNoRefusal) {
  auto none = read_machine_file(jpx_file(0, jpx_row(2)), "jpx");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(command_letters(*none), "sse");
  // A count of one whose entry the file cuts short; the stitch offset points back into the
  // header's zeros.
  auto cut = jpx_file(1, {});
  // The cut leaves no whole entry, so the default options accept the file despite its count of
  // one. Offset 4 makes zero bytes read as moves of (0,0), which is why the first stitch sits at
  // the origin.
  cut.resize(62);
  cut[0] = 4;
  cut[1] = 0;
  auto p = read_machine_file(cut, "jpx");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_TRUE(p->threads.empty());
  EXPECT_EQ(p->stitches.front(), (Stitch{0, 0, kStitch}));
}

TEST(Jpx, Escapes) {
  // Records are signed dx, dy pairs with y negated: 3, 4 gives (3,-4), and 0xFB is -5. After a
  // color change, the move 5, 0 is dropped entirely, so the following 1, 1 lands on (4,-5) and not
  // (9,-5); the move 5, 5 does become a jump, to (8,-9). Escape 0x03 stops reading, as does a
  // record missing a byte.
  struct Case {
    std::vector<std::uint8_t> records;
    std::vector<Stitch> stitches;
  } cases[] = {
      // A change with a move on one axis only makes no jump.
      {{3, 4, 0x80, 0x01, 5, 0, 1, 1}, {{3, -4, kStitch}, {3, -4, kColorChange}, {4, -5, kStitch}}},
      {{3, 4, 0x80, 0x01, 5, 5}, {{3, -4, kStitch}, {3, -4, kColorChange}, {8, -9, kJump}}},
      {{0x80, 0x02, 0xFB, 0x02, 1, 1}, {{-5, -2, kJump}, {-4, -3, kStitch}}},
      {{3, 4, 0x80, 0x03, 5, 5, 1, 1}, {{3, -4, kStitch}}},
      {{3, 4, 0x80, 0x02, 5}, {{3, -4, kStitch}}},
      {{3, 4, 0x80, 0x02}, {{3, -4, kStitch}}},
      {{0x7F, 0x81, 0x81}, {{127, 127, kStitch}}},
  };
  for (const Case& c : cases) {
    auto p = read_machine_file(jpx_file(0, c.records), "jpx");
    ASSERT_TRUE(p.ok()) << p.error();
    std::vector<Stitch> expected = c.stitches;
    // The end takes the last position, so each case must list at least one stitch for back() to be
    // valid.
    expected.push_back({expected.back().x, expected.back().y, kEnd});
    EXPECT_EQ(p->stitches, expected) << command_letters(*p);
  }
}

TEST(Jpx, ShortHeadersAndOffsets) {
  // The color count occupies bytes 32 to 35, so 35 bytes fall one short of it. Both color modes
  // report the short header in the same way.
  for (std::size_t n : {0, 3, 4, 35}) {
    std::vector<std::uint8_t> bytes(n);
    EXPECT_EQ(read_machine_file(bytes, "jpx").error(), "FALLBACK: the file ends early") << n;
    EXPECT_EQ(read_with_random_colors(bytes).error(), "FALLBACK: the file ends early") << n;
  }
  auto far = jpx_file(0, jpx_row(3));
  // Byte 3 is the high byte of the little-endian offset, putting it above two thousand million.
  far[3] = 0x7F;  // stitch offset far past the end
  auto p = read_machine_file(far, "jpx");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "e");
  // A colour count of four billion is skipped as far as the file goes.
  auto many = jpx_file(0, jpx_row(3));
  many[32] = many[33] = many[34] = many[35] = 0xFF;
  p = read_with_random_colors(many);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "ssse");
}

}  // namespace
}  // namespace skein
