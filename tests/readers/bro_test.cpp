/*
 * Checks the BRO reader on records placed at offset 256, after a header whose content doesn't
 * matter. Plain records are two signed bytes, while 0x80 opens an escape whose third byte selects
 * the action. An unknown action ends the design quietly, but an escape that breaks off is an
 * error.
 */
#include "readers/bro.h"

#include <gtest/gtest.h>

#include "kit/pattern_builder.h"
#include "kit/record_files.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::command_letters;
using test::records_at;

constexpr std::uint64_t kJump = 1;

Result<StitchPattern> read_bro_records(std::initializer_list<std::uint8_t> records) {
  return read_machine_file(records_at(256, records), "bro");
}

// The y offset is negated, so 0xFB (-5) moves up to 5. Jumps carry two little-endian 16-bit
// offsets, and the byte between 0x80 and the control code has no effect, as the 0x55 shows.
// Positions add up: (5, 5) plus (16, -32) is (21, -27).
TEST(Bro, StitchesAndEscapesFrom256) {
  auto file = records_at(256, {0x05, 0xFB,                                // stitch (5, 5)
                               0x80, 0x00, 0x00,                          // nothing
                               0x80, 0x55, 0x03, 0x10, 0x00, 0x20, 0x00,  // jump (16, -32)
                               0x80, 0x00, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF,  // jump (-1, 1)
                               0xFB, 0x01,                                // stitch (-5, -1)
                               0x80, 0x00, 0x02,                          // the end
                               0x01, 0x01});
  file[0] = 0x7F;  // the header is not read
  auto p = read_machine_file(file, "bro");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "sjjse");
  EXPECT_EQ(p->stitches[0], (Stitch{5, 5, 0}));
  EXPECT_EQ(p->stitches[1], (Stitch{21, -27, kJump}));
  EXPECT_EQ(p->stitches[2], (Stitch{20, -26, kJump}));
  EXPECT_EQ(p->stitches[3], (Stitch{15, -27, 0}));
}

// The low four bits of the control give the needle, and the command takes that plus one: 0xE3
// becomes needle_set_command(4). The jump follows even when both offsets are zero.
TEST(Bro, NeedleSetAlwaysJumps) {
  auto p = read_bro_records({0x80, 0x00, 0xE3, 0x0A, 0x00, 0xF6, 0xFF});
  ASSERT_TRUE(p.ok()) << p.error();
  ASSERT_EQ(command_letters(*p), "nje");
  EXPECT_EQ(p->stitches[0], (Stitch{0, 0, needle_set_command(4)}));  // needle 3
  EXPECT_EQ(p->stitches[1], (Stitch{10, 10, kJump}));

  auto still = read_bro_records({0x80, 0x00, 0xEF, 0, 0, 0, 0});
  ASSERT_TRUE(still.ok());
  EXPECT_EQ(command_letters(*still), "nje");
  EXPECT_EQ(still->stitches[0].command, needle_set_command(16));  // needle 15
}

// 0xE0 belongs here too: needle controls start above it. The stitch before the control is kept and
// the one after it is not read.
TEST(Bro, UnknownControlsEndTheReading) {
  for (std::uint8_t k : {0x01, 0x02, 0xE0, 0xF0, 0xFF}) {
    auto p = read_bro_records({0x01, 0x01, 0x80, 0x00, k, 0, 0, 0, 0, 0x01, 0x01});
    ASSERT_TRUE(p.ok()) << int(k);
    EXPECT_EQ(command_letters(*p), "se") << int(k);
  }
}

TEST(Bro, ShortEscapesFail) {
  EXPECT_EQ(read_bro_records({0x01, 0x01, 0x80, 0x12}).error(),
            "FALLBACK: BRO ends after a control byte");
  EXPECT_EQ(read_bro_records({0x80, 0x00, 0x03, 0x01, 0x00, 0x01}).error(),
            "FALLBACK: the file ends early");
  EXPECT_EQ(read_bro_records({0x80, 0x00, 0xE1, 0x01}).error(), "FALLBACK: the file ends early");
  // A lone byte after the last record is no record at all.
  auto p = read_bro_records({0x01, 0x01, 0x80});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "se");
  EXPECT_EQ(command_letters(*read_machine_file(std::vector<std::uint8_t>(10), "bro")), "e");
}

}  // namespace
}  // namespace skein
