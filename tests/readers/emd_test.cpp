/*
 * Checks the EMD reader on records placed at offset 48, after a header that isn't read. Two signed
 * bytes make a stitch, and 0x80 introduces a control code. Input that breaks off, even within a
 * jump, ends the design without an error.
 */
#include "readers/emd.h"

#include <gtest/gtest.h>

#include "kit/pattern_builder.h"
#include "kit/record_files.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::command_letters;
using test::records_at;

constexpr std::uint64_t kJump = 1;

Result<StitchPattern> read_emd_records(std::initializer_list<std::uint8_t> records) {
  return read_machine_file(records_at(48, records), "emd");
}

// The y offset is negated, as in 0xFB for 5. The jump takes one byte for each axis: (-2, -3) from
// (5, 5) leads to (3, 2). Trims don't move, so the next stitch lands at (4, 1).
TEST(Emd, StitchesAndEscapesFrom48) {
  auto file = records_at(48, {0x05, 0xFB,              // stitch (5, 5)
                              0x80, 0x7D,              // nothing
                              0x80, 0x2A,              // colour change
                              0x80, 0x80, 0xFE, 0x03,  // jump (-2, -3)
                              0x80, 0x90,              // trim
                              0x80, 0xAD,              // trim
                              0x01, 0x01,              // stitch (1, -1)
                              0x80, 0x81,              // the end
                              0x01, 0x01});
  file[0] = 0x05;  // the header is not read
  auto p = read_machine_file(file, "emd");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "scjttse");
  EXPECT_EQ(p->stitches[0], (Stitch{5, 5, 0}));
  EXPECT_EQ(p->stitches[1], (Stitch{5, 5, 5}));
  EXPECT_EQ(p->stitches[2], (Stitch{3, 2, kJump}));
  EXPECT_EQ(p->stitches[5], (Stitch{4, 1, 0}));
}

// Files no longer than the header give a lone end command, and a jump missing one or both offsets
// is dropped.
TEST(Emd, ShortFilesAndCutJumps) {
  EXPECT_EQ(command_letters(*read_machine_file(std::vector<std::uint8_t>(48), "emd")), "e");
  EXPECT_EQ(command_letters(*read_machine_file(std::vector<std::uint8_t>(7), "emd")), "e");
  EXPECT_EQ(command_letters(*read_emd_records({0x01, 0x01, 0x80, 0x80})), "se");
  EXPECT_EQ(command_letters(*read_emd_records({0x01, 0x01, 0x80, 0x80, 0x05})), "se");
  EXPECT_EQ(command_letters(*read_emd_records({0x01, 0x01, 0x05})), "se");
}

}  // namespace
}  // namespace skein
