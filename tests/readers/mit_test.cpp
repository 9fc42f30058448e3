/*
 * Runs short byte strings through read_machine_file as mit and checks the exact entries that come
 * out. A record is two bytes, one per axis: the low bits are a step that gets doubled, bit 7 flips
 * its sign, and bits 5 and 6 of both bytes join into the control.
 */
#include "readers/mit.h"

#include <gtest/gtest.h>

#include "kit/pattern_builder.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::command_letters;

constexpr std::uint64_t kStitch = 0, kJump = 1, kEnd = 4, kColorChange = 5;

// ASSERT macros need a void function, so this uses EXPECT and returns an empty pattern on failure,
// which keeps it from taking a value that isn't there.
StitchPattern read_mit_bytes(std::vector<std::uint8_t> bytes) {
  auto p = read_machine_file(bytes, "mit");
  EXPECT_TRUE(p.ok()) << p.error();
  return p.ok() ? std::move(p).value() : StitchPattern{};
}

TEST(Mit, StepsAndSigns) {
  // Control 4 both ways round, then control 12 (a jump) and control 13 (a stitch: only 12
  // jumps).
  auto p = read_mit_bytes({0x25, 0x03, 0xA5, 0x83, 0x61, 0x02, 0x60, 0x21});
  std::vector<Stitch> expected = {
      {10, -6, kStitch}, {0, 0, kStitch}, {2, -4, kJump}, {2, -6, kStitch}, {2, -6, kEnd}};
  EXPECT_EQ(p.stitches, expected);
  EXPECT_TRUE(p.threads.empty());
}

TEST(Mit, ColorChangeOnlyStraightAfterControlSeven) {
  // 7 (a stitch), 8, 8, 4, 8: only the first 8 follows a 7.
  auto p = read_mit_bytes({0x21, 0x61, 0x41, 0x01, 0x41, 0x01, 0x25, 0x03, 0x41, 0x01});
  std::vector<Stitch> expected = {
      {2, -2, kStitch}, {2, -2, kColorChange}, {12, -8, kStitch}, {12, -8, kEnd}};
  EXPECT_EQ(p.stitches, expected);
}

TEST(Mit, ControlZeroEndsButReadingGoesOn) {
  // 0x05, 0x03 has control 0: its end sits on (10, -6) with its own step not applied, so the next
  // stitch lands on (20, -12).
  auto p = read_mit_bytes({0x25, 0x03, 0x05, 0x03, 0x25, 0x03});
  EXPECT_EQ(command_letters(p), "sese");
  EXPECT_EQ(p.stitches[1], (Stitch{10, -6, kEnd}));
  EXPECT_EQ(p.stitches[2], (Stitch{20, -12, kStitch}));
}

TEST(Mit, ShortFilesNeverFail) {
  EXPECT_EQ(command_letters(read_mit_bytes({})), "e");
  EXPECT_EQ(command_letters(read_mit_bytes({0x25})), "e");
  EXPECT_EQ(command_letters(read_mit_bytes({0x25, 0x03, 0x25})), "se");
}

}  // namespace
}  // namespace skein
