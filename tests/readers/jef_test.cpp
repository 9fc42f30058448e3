/*
 * Builds small JEF files in memory, reads them through the dispatcher and compares the resulting
 * commands, positions and threads, or the exact refusal text. The list given to jef_file supplies
 * the thread indices and the JefStitches chain the stitch bytes; tests of broken input then
 * overwrite header bytes in place. command_letters gives one letter per command, so a string such
 * as sscjse checks order and count together. Two dispatcher tests come first, on extension
 * matching and on an STX file that is too short.
 */
#include "readers/jef.h"

#include <gtest/gtest.h>

#include "kit/jef.h"
#include "kit/pattern_builder.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::command_letters;
using test::jef_file;
using test::JefStitches;

Result<StitchPattern> read_jef_bytes(const std::vector<std::uint8_t>& bytes) {
  return read_machine_file(bytes, "jef");
}

TEST(Dispatch, UnknownExtensionsAreRefused) {
  std::vector<std::uint8_t> one = {0};
  // Matching is exact: upper case, a leading dot and an extra letter each miss, although jef
  // itself is accepted.
  for (std::string_view ext : {"JEF", "jeff", "", "txt", ".jef"})
    EXPECT_EQ(read_machine_file(one, ext).error(), "FALLBACK: a format the engine doesn't read")
        << ext;
}

TEST(Dispatch, StxNeedsItsStitchOffset) {
  std::vector<std::uint8_t> twenty(20);
  EXPECT_EQ(read_machine_file(twenty, "stx").error(), "FALLBACK: the file ends early");
}

TEST(Jef, ReadsStitchesJumpsAndColorChanges) {
  auto file = jef_file(
      {10, 3},
      JefStitches().stitch(5, 0).stitch(0, 5).color_change().jump(2, 2).stitch(-3, -1).end());
  auto p = read_jef_bytes(file);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "sscjse");
  // Moves add up: (5,0) and (0,5) reach (5,5), the jump goes on to (7,7), and (-3,-1) lands on
  // (4,6).
  EXPECT_EQ(p->stitches[1], (Stitch{5, 5, 0}));
  EXPECT_EQ(p->stitches[4], (Stitch{4, 6, 0}));
  ASSERT_EQ(p->threads.size(), 2u);
  EXPECT_EQ(p->threads[0].description, "Red");
  EXPECT_EQ(p->threads[1].description, "Yellow");
  EXPECT_EQ(p->threads[1].brand, "Jef");
}

TEST(Jef, IndicesWrapAroundThePalette) {
  // The palette has 79 rows, so 79 wraps to row 0 and 89 to row 10, the index that gives Red in
  // the test above.
  auto p = read_jef_bytes(jef_file({79, 89}, JefStitches().stitch(1, 1)));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->threads[0], PatternThread::colored(0));  // the nameless row
  EXPECT_EQ(p->threads[1].description, "Red");
}

TEST(Jef, ShortFilesAndMissingThreads) {
  EXPECT_EQ(read_jef_bytes(std::vector<std::uint8_t>(27)).error(), "FALLBACK: the file ends early");
  auto claims_two = jef_file({1}, JefStitches());
  // Byte 24 is the low byte of the thread count. With no stitch bytes in the file, nothing can
  // pass for the missing second index.
  claims_two[24] = 2;
  EXPECT_EQ(read_jef_bytes(claims_two).error(), "FALLBACK: the file ends early");
  // A count of four billion with nothing behind it fails without reserving anything.
  auto claims_many = jef_file({}, JefStitches());
  claims_many[24] = claims_many[25] = claims_many[26] = claims_many[27] = 0xFF;
  EXPECT_EQ(read_jef_bytes(claims_many).error(), "FALLBACK: the file ends early");
}

TEST(Jef, StitchDataPastTheEndGivesOnlyAnEnd) {
  auto file = jef_file({1}, JefStitches().stitch(1, 1));
  // Bytes 0 and 1 are the low half of the little-endian stitch offset, which becomes at least
  // 0xFFF0, or 65520, far beyond this file.
  file[0] = 0xF0;
  file[1] = 0xFF;
  auto p = read_jef_bytes(file);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "e");
}

TEST(Jef, ChangeToAPlaceholderIsAStop) {
  // Index 0 is a placeholder: the change that reaches it reads as a stop (p), and its entry is
  // dropped from the threads. The next change still lands on index 2, so dropping the entry must
  // not shift the pairing of changes with indices.
  auto p = read_jef_bytes(
      jef_file({1, 0, 2},
               JefStitches().stitch(1, 0).color_change().stitch(1, 0).color_change().stitch(1, 0)));
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "spscse");
  ASSERT_EQ(p->threads.size(), 2u);
  EXPECT_EQ(p->threads[0].description, "Black");
  EXPECT_EQ(p->threads[1].description, "White");
}

TEST(Jef, ManyPlaceholdersAreRemovedOnce) {
  std::vector<std::uint32_t> indices(20000, 0);
  indices[0] = 1;
  indices.back() = 2;
  JefStitches s;
  s.stitch(1, 0);
  // Makes 19999 changes: the first 19998 reach placeholders and the last reaches White, hence the
  // c near the end.
  for (std::size_t i = 1; i < indices.size(); ++i)
    s.color_change();
  auto p = read_jef_bytes(jef_file(indices, s.stitch(1, 0)));
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p->threads.size(), 2u);
  EXPECT_EQ(p->threads[1].description, "White");
  EXPECT_EQ(command_letters(*p).substr(command_letters(*p).size() - 3), "cse");
}

TEST(Jef, ColorChangePastTheThreads) {
  // The first thread is in use from the start, so a single change already asks for a second one.
  EXPECT_EQ(read_jef_bytes(jef_file({1}, JefStitches().stitch(1, 0).color_change())).error(),
            "FALLBACK: a color change past the threads");
}

TEST(Jef, EscapeEndingsAndTrims) {
  // An escape cut short stops reading; an unknown escape stops reading.
  auto p = read_jef_bytes(jef_file({1}, JefStitches().stitch(1, 1).raw({0x80, 0x02})));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "se");
  // The jump escape needs two coordinate bytes; with one of them present it still yields no jump.
  p = read_jef_bytes(jef_file({1}, JefStitches().stitch(1, 1).raw({0x80, 0x02, 5})));
  EXPECT_EQ(command_letters(*p), "se");
  p = read_jef_bytes(jef_file({1}, JefStitches().stitch(1, 1).end().stitch(1, 1)));
  EXPECT_EQ(command_letters(*p), "se");
  // A long jump after a stitch gets a trim at the stitch's position.
  p = read_jef_bytes(jef_file({1}, JefStitches().stitch(2, 2).jump(40, 0).stitch(1, 0)));
  EXPECT_EQ(command_letters(*p), "stjse");
  EXPECT_EQ(p->stitches[1], (Stitch{2, 2, command_code(StitchCommand::Trim)}));
}

}  // namespace
}  // namespace skein
