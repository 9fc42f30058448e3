/*
 * Checks the edits made to a stitch pattern, namely trims put into its jump runs and threads taken
 * out of it, along with the parsing of colour text and the making of threads from palette rows.
 * Patterns come from chained builder calls, and most results are compared as a string with one
 * letter per command: s for a stitch, j a jump, t a trim, c a colour change and J an alt jump.
 * Builder offsets are relative, so a run's reach is the sum of its jumps.
 */
#include "pattern/pattern.h"

#include <gtest/gtest.h>

#include "kit/pattern_builder.h"
#include "readers/jef.h"

namespace skein {
namespace {

using test::command_letters;
using test::PatternBuilder;

// Takes the pattern by value, so a builder's result can be passed straight in and the edited copy
// returned.
StitchPattern trimmed(StitchPattern p, TrimBy by) {
  insert_trims(p, by);
  return p;
}

TEST(InsertTrims, ByCountTrimsBeforeTheFirstJumpOfARunOfThree) {
  auto p = trimmed(PatternBuilder().stitch(5, 5).jump(10, 0).jump(10, 0).jump(10, 0).stitch(1, 0),
                   TrimBy::Count);
  EXPECT_EQ(command_letters(p), "stjjjs");
  // The trim sits where the needle already is, at the last stitch (5, 5), not at the jump's
  // target.
  EXPECT_EQ(p.stitches[1], (Stitch{5, 5, command_code(StitchCommand::Trim)}));
  // Two jumps are not enough, and a run at the very start is already cut.
  EXPECT_EQ(command_letters(
                trimmed(PatternBuilder().stitch(1, 0).jump(10, 0).jump(10, 0), TrimBy::Count)),
            "sjj");
  EXPECT_EQ(
      command_letters(trimmed(PatternBuilder().jump(10, 0).jump(10, 0).jump(10, 0), TrimBy::Count)),
      "jjj");
}

TEST(InsertTrims, ByDistanceTrimsPastThirtyUnits) {
  EXPECT_EQ(command_letters(trimmed(PatternBuilder().stitch(1, 1).jump(31, 0), TrimBy::Distance)),
            "stj");
  // The limit itself gets no trim: 30 units stay uncut while 31 are cut, and a negative offset
  // counts by its size.
  EXPECT_EQ(command_letters(trimmed(PatternBuilder().stitch(1, 1).jump(30, 0), TrimBy::Distance)),
            "sj");
  EXPECT_EQ(command_letters(trimmed(PatternBuilder().stitch(1, 1).jump(0, -31), TrimBy::Distance)),
            "stj");
  // A jump moves from the stitch just before it, however long the stitches before that ran.
  EXPECT_EQ(command_letters(trimmed(
                PatternBuilder().stitch(1, 1).stitch(40, 0).stitch(40, 0).jump(20, 0).jump(5, 0),
                TrimBy::Distance)),
            "sssjj");
  // The run's sum counts, not a single jump.
  EXPECT_EQ(command_letters(
                trimmed(PatternBuilder().stitch(1, 1).jump(20, 0).jump(20, 0), TrimBy::Distance)),
            "stjj");
}

TEST(InsertTrims, ARunBackToItsStartIsRemoved) {
  // 10 and -10 sum to zero, so both jumps go. Two jumps are also too few for the count, and 10
  // units too short for the distance, so no trim is left either.
  auto p = trimmed(PatternBuilder().stitch(3, 3).jump(10, 0).jump(-10, 0).stitch(1, 0),
                   TrimBy::CountOrDistance);
  EXPECT_EQ(command_letters(p), "ss");
  // Once the run is cut, the removal keeps the trim.
  p = trimmed(PatternBuilder().stitch(3, 3).jump(40, 0).jump(-40, 0).stitch(1, 0),
              TrimBy::Distance);
  // The first jump of 40 already passes the limit, so the trim is in before the sum returns to
  // zero, and only the jumps go.
  EXPECT_EQ(command_letters(p), "sts");
}

TEST(InsertTrims, CutsAndStitchesEndARun) {
  // A colour change counts as a cut; an alt jump ends the run like a stitch.
  EXPECT_EQ(command_letters(trimmed(
                PatternBuilder().stitch(1, 0).color_change().jump(10, 0).jump(10, 0).jump(10, 0),
                TrimBy::Count)),
            "scjjj");
  // The alt jump splits five jumps into runs of two and three. Only the second is long enough, so
  // the trim comes after J.
  EXPECT_EQ(command_letters(trimmed(PatternBuilder()
                                        .stitch(1, 0)
                                        .jump(10, 0)
                                        .jump(10, 0)
                                        .command(command_code(StitchCommand::AltJump))
                                        .jump(10, 0)
                                        .jump(10, 0)
                                        .jump(10, 0),
                                    TrimBy::Count)),
            "sjjJtjjj");
}

TEST(InsertTrims, AlternatingStitchAndLongJumpIsLinearAndExact) {
  PatternBuilder b;
  for (int i = 0; i < 1000; ++i)
    b.stitch(1, 0).jump(31, 0);
  auto p = trimmed(b, TrimBy::Distance);
  // Each of the 1000 pairs gains one trim: 1000 * 3 commands.
  ASSERT_EQ(p.stitches.size(), 3000u);
  EXPECT_EQ(command_letters(p).substr(0, 6), "stjstj");
}

TEST(ParseColorText, Forms) {
  // Unwraps only the parse result; what remains is an optional, empty when the text names no
  // colour.
  auto value = [](std::string_view t) { return parse_color_text(t).value(); };
  EXPECT_EQ(value("#fa0"), value("ffaa00"));
  EXPECT_EQ(value("#fa0"), std::optional<std::uint64_t>(0xFFAA00));
  EXPECT_EQ(value("##123456"), std::optional<std::uint64_t>(0x123456));
  // Of four digits the last is dropped and the rest are doubled, f, a, 0 to ff, aa, 00. Eight
  // digits, as in the next line, are all kept.
  EXPECT_EQ(value("fa0c"), std::optional<std::uint64_t>(0xFFAA00));
  EXPECT_EQ(value("80ff0000"), std::optional<std::uint64_t>(0x80FF0000));
  // Hex digits in a number that makes no colour give an empty value, while a character that isn't
  // hex is an error.
  EXPECT_EQ(value("12345"), std::nullopt);
  EXPECT_EQ(value(""), std::nullopt);
  EXPECT_EQ(value("#"), std::nullopt);
  EXPECT_EQ(parse_color_text("12G456").error(), "FALLBACK: a color that isn't plain hex");
  EXPECT_EQ(parse_hex_color("").error(), "FALLBACK: a color that isn't plain hex");
  // Seventeen digits overflow 64 bits, which gives 0 rather than an error.
  EXPECT_EQ(parse_hex_color("FFFFFFFFFFFFFFFFF").value(), 0u);
}

TEST(PaletteThreads, NamedAndNamelessRows) {
  PatternThread nameless = thread_from_palette(jef_palette()[0], "Jef");
  // A row with no name gives the same thread as its bare colour would.
  EXPECT_EQ(nameless, PatternThread::colored(0));
  PatternThread red = thread_from_palette(jef_palette()[10], "Jef");
  EXPECT_EQ(red.tag, ThreadTag::Color);
  EXPECT_EQ(red.color, 0xFF0000u);
  EXPECT_EQ(red.description, "Red");
  EXPECT_EQ(red.catalog, "225");
  EXPECT_EQ(red.brand, "Jef");
  EXPECT_EQ(red.chart, "Jef");
}

TEST(PatternThreads, RemovingMarkedThreadsKeepsTheOrderOfTheRest) {
  StitchPattern p = PatternBuilder().color(1).color(2).color(3).color(4);
  // An empty list of marks is accepted and removes nothing; otherwise marks match threads by
  // index.
  remove_marked_threads(p, {});
  EXPECT_EQ(p.threads.size(), 4u);
  remove_marked_threads(p, {false, true, true, false});
  ASSERT_EQ(p.threads.size(), 2u);
  EXPECT_EQ(p.threads[0].color, 1u);
  EXPECT_EQ(p.threads[1].color, 4u);
}

}  // namespace
}  // namespace skein
