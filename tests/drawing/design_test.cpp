/*
 * Checks how stitch patterns and embroidery files become a Design, and which ReadError comes back
 * when they can't. Tests either hand a built pattern straight to the design step or build file
 * bytes in memory and send them through a format reader as well. A large part compares two routes
 * over the same input: the whole read, which keeps polylines, and the facts read, which leaves
 * them out but must agree on outcome, summary and bounds. Coordinates go in as tenths of a
 * millimetre and come out as millimetres, so a stitch at 10 is a point at 1. The last two tests
 * run over a folder of real files and skip themselves when it is absent.
 */
#include "drawing/design.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "kit/brother.h"
#include "kit/corpus.h"
#include "kit/jef.h"
#include "kit/pattern_builder.h"
#include "kit/tajima.h"
#include "kit/vp3.h"
#include "platform/file.h"

namespace skein {
namespace {

using test::JefStitches;
using test::PatternBuilder;

// Skips the byte readers, so a test can set exact coordinates; "t" merely fills the format
// argument.
Result<Design, ReadError> design_of(const StitchPattern& p) {
  return design_from_pattern(p, "t");
}

TEST(ErrorWords, EveryKindHasItsWordsAndKey) {
  struct Row {
    ErrorKind kind;
    std::string_view words, key;
  } rows[] = {
      {ErrorKind::NotADesign, "not an embroidery design", "not a design"},
      {ErrorKind::Empty, "the file is empty", "empty"},
      {ErrorKind::TooLarge, "too large to be a design", "too large"},
      {ErrorKind::Unreadable, "couldn't be opened", "unreadable"},
      {ErrorKind::Damaged, "looks damaged, or is a kind Corvane can't read yet",
       "damaged / unknown variant"},
      {ErrorKind::NoStitches, "has no stitches", "no stitches"},
      {ErrorKind::Blank, "has nothing drawn in it", "blank"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(error_words(r.kind), r.words);
    EXPECT_EQ(error_key(r.kind), r.key);
  }
  // The detail depends on how the error was made: too_large turns its byte count into text,
  // damaged keeps the text it was given, and an error made from a kind alone has an empty detail.
  EXPECT_EQ(ReadError::too_large(12).stored_detail(), "12 bytes");
  EXPECT_EQ(ReadError::damaged("x").stored_detail(), "x");
  EXPECT_EQ(ReadError::of(ErrorKind::Blank).stored_detail(), "");
}

TEST(BuildDesign, EmptyAndUnroutedFiles) {
  std::vector<std::uint8_t> none;
  EXPECT_EQ(build_design(none, "jef").error().kind, ErrorKind::Empty);
  // Emptiness is decided before the format is looked up: no bytes under an unknown format is still
  // Empty, while one byte under the same format is Damaged.
  EXPECT_EQ(build_design(none, "nope").error().kind, ErrorKind::Empty);
  std::vector<std::uint8_t> one = {1};
  EXPECT_EQ(build_design(one, "nope").error(),
            ReadError::damaged("FALLBACK: a format the engine doesn't read"));
}

TEST(BuildDesign, AReaderThatThrowsIsContained) {
  std::vector<std::uint8_t> one = {1};
  // Has the shape of a reader but never returns, which lets build_design_with be tried without a
  // file that makes a real reader throw. The exception must come back as a Damaged error with a
  // fixed detail; its own text, "index", does not appear in it.
  auto thrower = [](std::span<const std::uint8_t>, std::string_view) -> Result<StitchPattern> {
    throw std::out_of_range("index");
  };
  EXPECT_EQ(build_design_with(one, "jef", thrower).error(),
            ReadError::damaged("the reader stopped on this file"));
}

TEST(BuildDesign, Validity) {
  EXPECT_EQ(design_of(PatternBuilder().jump(5, 5)).error().kind, ErrorKind::NoStitches);
  EXPECT_EQ(design_of(PatternBuilder().stitch_at(0, 0).row(8, 6)).error().kind,
            ErrorKind::NotADesign);                                    // 9 stitches
  auto ten = design_of(PatternBuilder().stitch_at(0, 0).row(9, 5.6));  // about 5 mm
  ASSERT_TRUE(ten.ok());
  EXPECT_EQ(ten->stitches, 10u);
  EXPECT_EQ(design_of(PatternBuilder().stitch_at(0, 0).row(19, 0.25)).error().kind,
            ErrorKind::NotADesign);  // within 0.5 mm
  // The row of zero steps only supplies the count: ten stitches at the origin, so that the far
  // stitch alone decides the size.
  EXPECT_TRUE(design_of(PatternBuilder().stitch_at(0, 0).row(9, 0).stitch_at(20000, 0)).ok());
  EXPECT_EQ(design_of(PatternBuilder().stitch_at(0, 0).row(9, 0).stitch_at(20001, 0)).error().kind,
            ErrorKind::NotADesign);
}

TEST(BuildDesignFacts, AreTheDesignsWithoutItsPolylines) {
  JefStitches runs;
  // The moves wander both ways while drifting: every three stitches add -25 + 15 + 15 = 5 in y, so
  // the bounds are not simply the first and last points.
  for (int i = 0; i < 30; ++i)
    runs.stitch(20, i % 3 ? 15 : -25);
  runs.jump(40, 40).stitch(10, 0).stitch(10, 10);
  runs.color_change().stitch(-30, 5).stitch(-30, -5).stitch(5, 5).end();
  const std::vector<std::uint8_t> files[] = {
      test::jef_fill_design(3000, 7),
      test::jef_file({1, 5}, runs),
      test::jef_file({1}, JefStitches().stitch(1, 1).stitch(1, 1).end()),  // too few
      {},
      {1, 2, 3}};
  // The list mixes readable files with ones too short or too broken to be designs, because the two
  // reads must agree on failures as well, down to the same error.
  for (const auto& bytes : files) {
    auto whole = build_design(bytes, "jef");
    auto facts = build_design_facts(bytes, "jef");
    ASSERT_EQ(whole.ok(), facts.ok());
    // A failed result has no design to look into, so the errors are compared and the rest of the
    // loop is skipped.
    if (!whole.ok()) {
      EXPECT_EQ(whole.error(), facts.error());
      continue;
    }
    EXPECT_FALSE(whole->polylines.empty());
    EXPECT_TRUE(facts->polylines.empty());
    EXPECT_EQ(design_summary(*whole), design_summary(*facts));
    EXPECT_EQ(whole->min_x, facts->min_x);
    EXPECT_EQ(whole->min_y, facts->min_y);
    EXPECT_EQ(whole->format, facts->format);
  }
}

// The facts walk converts only the coordinates that can move a bound; where the conversion
// to millimetres ties or rounds, or a coordinate is not a number, it must still land on the
// very bits the lines walk gives.
TEST(BuildDesignFacts, BoundsMatchTheLinesWalkBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each row aims at a place where comparing doubles and comparing floats can part ways. -1e-320
  // is below zero as a double but becomes -0 as a float, so it equals +0 in value and differs only
  // in its sign bit. 1000.0000001 and 999.99999999 tenths both become exactly 100 mm, since floats
  // near 100 are several millionths apart.
  struct Row {
    const char* what;
    std::vector<double> xs;
  } rows[] = {
      {"signed zeros, +0 first", {0.0, -0.0, -1e-320, 5, 100}},
      {"signed zeros, -0 first", {-0.0, 0.0, 1e-320, -5, -100}},
      {"a zero after a larger value, then a smaller one", {5, 0.0, -1e-320, 8}},
      {"a zero after a smaller value, then a larger one", {-5, -0.0, 1e-320, -8}},
      {"values that convert alike", {1000.0000001, 1000.0, 999.99999999, 1000.00000002, 5}},
      {"a growing then shrinking zigzag", {0, 10, -10, 20, -20, 15, -15, 30, -30, 29.99999999}},
      {"not a number among them", {nan, 3, nan, -3, 8, nan}},
      {"infinities", {-inf, 4, inf, -4}},
      {"beyond the float range", {1e300, -1e300, 7}},
      {"one coordinate only", {42}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PatternBuilder b;
    // The y axis sizes the design, so every row is a valid one however odd its x.
    double y = 0;
    // Twelve stitches, 20 units apart in y, reach from 0 to 220, or 22 mm, which meets both the
    // count and the size limits. Rows with fewer x values start over, so a single value gives a
    // vertical line.
    for (int i = 0; i < 12; ++i, y += 20)
      b.stitch_at(row.xs[i % row.xs.size()], y);
    auto whole = design_from_pattern(b, "t");
    auto facts = design_facts_from_pattern(b, "t");
    ASSERT_EQ(whole.ok(), facts.ok());
    if (!whole.ok()) continue;
    // Compared as bits because == would call +0 and -0 equal and would call a NaN different from
    // itself.
    for (auto [w, f] : {std::pair{whole->min_x, facts->min_x},
                        {whole->max_x, facts->max_x},
                        {whole->min_y, facts->min_y},
                        {whole->max_y, facts->max_y}})
      EXPECT_EQ(std::bit_cast<std::uint32_t>(w), std::bit_cast<std::uint32_t>(f)) << w << " " << f;
    EXPECT_EQ(design_summary(*whole), design_summary(*facts));
    EXPECT_TRUE(facts->polylines.empty());
  }
}

// Shared by the folded-run tests. Bounds must match in every bit, signed zeros included, and the
// summaries must be equal; polylines are left out of the comparison, since the facts read doesn't
// keep them.
void expect_same_facts(const Design& whole, const Design& facts) {
  for (auto [w, f] : {std::pair{whole.min_x, facts.min_x},
                      {whole.max_x, facts.max_x},
                      {whole.min_y, facts.min_y},
                      {whole.max_y, facts.max_y}})
    EXPECT_EQ(std::bit_cast<std::uint32_t>(w), std::bit_cast<std::uint32_t>(f)) << w << " " << f;
  EXPECT_EQ(design_summary(whole), design_summary(facts));
}

// Folded runs of stitches for the facts, on what changes runs after the read: a
// run of jumps that gets a trim, one that returns to its start and goes (joining the runs on
// either side), colour changes, a repeated colour that becomes a stop, trims and blocks.
TEST(BuildDesignFacts, FoldedRunsGiveTheFactsOfTheWholeRead) {
  // Takes any of the stitch builders. Steps alternate between -dx and dx, starting with -dx, so an
  // even n ends at the x it began with and only y moves on: rows(12, s, 30, 4) returns to the same
  // x, 48 further in y. Every call below uses an even n.
  auto rows = [](int n, auto& s, int dx, int dy) {
    for (int i = 0; i < n; ++i)
      s.stitch(i % 2 ? dx : -dx, dy);
  };
  test::DstRecords dst;
  rows(12, dst, 30, 4);
  dst.jump(20, 0).jump(20, 0).jump(20, 0);
  rows(6, dst, 25, -3);
  dst.jump(15, 5).jump(-15, -5);
  rows(6, dst, 10, 10);
  dst.color_change();
  rows(8, dst, 40, -6);
  dst.end();

  test::ExpStitches exp;
  rows(12, exp, 30, 4);
  exp.trim().jump(60, 0).color_change(5, 5);
  rows(10, exp, -20, 8);
  exp.jump(10, 0).jump(-10, 0);
  rows(4, exp, 7, 7);

  JefStitches jef;
  rows(12, jef, 30, 4);
  jef.jump(50, 0);
  rows(6, jef, 20, -9);
  jef.jump(12, 0).jump(-12, 0);
  rows(6, jef, 20, 9);
  jef.color_change();
  rows(8, jef, 15, 3);
  jef.end();

  test::PecStitches pec;
  rows(12, pec, 30, 4);
  // The colour bytes given to this file further down are 5, 13, 13, so this change brings a new
  // colour, while the next one repeats 13 and is the case that becomes a stop.
  pec.color_change();
  rows(6, pec, 20, 2);
  pec.color_change();
  rows(6, pec, 10, -8);
  pec.trim_jump(100, 20).jump(-30, 0);
  rows(6, pec, 12, 12);
  pec.end();
  const test::PesThread red{"1", 0xFF0000, "Red"};
  const test::PesThread blue{"2", 0x0000FF, "Blue"};

  std::vector<test::Vp3Block> blocks(2);
  rows(12, blocks[0].stitches, 30, 4);
  blocks[0].stitches.trim().long_stitch(300, -200);
  rows(6, blocks[0].stitches, 8, 8);
  blocks[1].start_x = 2500;
  blocks[1].start_y = -1200;
  rows(10, blocks[1].stitches, 20, -5);

  // A zero bound takes its sign from the run's first stitch there, here one nearly but not
  // exactly zero that a float in millimetres rounds to +0, before the -0 of every X0.
  std::string gcode = "G1 X-0." + std::string(46, '0') + "1 Y0\n";
  // Eleven more moves bring the total to twelve, enough to pass the ten-stitch limit.
  for (int i = 1; i < 12; ++i)
    gcode += "G1 X0 Y-" + std::to_string(i) + "\n";

  const std::pair<std::vector<std::uint8_t>, const char*> files[] = {
      {test::dst_file("LA:folds\r", dst), "dst"},
      {exp.bytes(), "exp"},
      {test::jef_file({10, 3}, jef), "jef"},
      {test::pes_file({.threads = {red, blue, blue}}, test::pec_block({5, 13, 13}, pec)), "pes"},
      {test::vp3_file(150, -75, blocks), "vp3"},
      {test::jef_fill_design(3000, 7), "jef"},
      {std::vector<std::uint8_t>(gcode.begin(), gcode.end()), "gcode"},
  };
  // The format serves as reader name and as trace label, so a failure says which file it came
  // from.
  for (const auto& [bytes, format] : files) {
    SCOPED_TRACE(format);
    auto whole = build_design(bytes, format);
    auto facts = build_design_facts(bytes, format);
    ASSERT_TRUE(whole.ok()) << whole.error().detail;
    ASSERT_TRUE(facts.ok()) << facts.error().detail;
    expect_same_facts(*whole, *facts);
  }
}

// Folded runs keep the bounds the lines walk gives bit for bit, signed zeros included, however
// the runs fall between the commands.
TEST(BuildDesignFacts, FoldedRunsKeepTheBoundsBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* what;
    double start_x;
    std::vector<double> dxs;
  } rows[] = {
      {"a negative zero start, then zeros", -0.0, {-0.0, 0.0, 5, -5, 10}},
      {"a zero after a larger value", 0.0, {5, -5, 8, -20}},
      {"back to zero from below", 0.0, {-7, 7, -3, 3}},
      {"not a number", 0.0, {3, nan, 4}},
      {"infinities", 0.0, {inf, -inf, 2}},
      {"beyond the float range", 0.0, {1e300, -1e300, 7}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StitchPattern patterns[2];
    // Records the same moves twice, plain in the first pattern and with folding on in the second;
    // the address comparison picks out the second.
    for (StitchPattern& p : patterns) {
      // The start must be set before the moves, since they are relative. From -0.0 a step of -0.0
      // stays at -0.0, but the following step of 0.0 gives +0.0, so the first row meets both
      // zeros.
      p.x = row.start_x;
      p.fold_runs = &p == &patterns[1];
      write_stitches(p, [&](auto& to) {
        for (int i = 0; i < 24; ++i) {
          to.stitch_by(row.dxs[i % row.dxs.size()], 20);
          // Jumps of no length after stitches 7, 14 and 21 and a colour change after stitch 16 cut
          // the 24 stitches into stretches of 7, 7, 2, 5 and 3. The cuts fall at different points
          // in the repeating list of steps, so a bound can be reached at the start, middle or end
          // of a stretch.
          if (i % 7 == 6) to.jump_by(0, 0);
          if (i == 15) to.command_here(StitchCommand::ColorChange);
        }
      });
      end_here(p);
    }
    // Makes sure the two patterns really differ in form: only the second has runs, and it stores
    // fewer single stitches. Without this the test could pass while comparing two plain patterns.
    ASSERT_TRUE(patterns[0].runs.empty());
    ASSERT_FALSE(patterns[1].runs.empty());
    ASSERT_LT(patterns[1].stitches.size(), patterns[0].stitches.size());
    auto whole = design_from_pattern(patterns[0], "t");
    auto facts = design_facts_from_pattern(patterns[1], "t");
    // Rows with odd numbers may or may not make a valid design; either answer is accepted as long
    // as both routes give it.
    ASSERT_EQ(whole.ok(), facts.ok());
    if (whole.ok()) expect_same_facts(*whole, *facts);
  }
}

TEST(BuildDesign, PolylinesAndBounds) {
  auto d = design_of(PatternBuilder()
                         .stitch_at(0, 0)
                         .stitch_at(10, 0)
                         .jump_at(100, 100)
                         .stitch_at(50, 20)
                         .row(8, 10)
                         .trim()
                         .stitch_at(5, 5));
  ASSERT_TRUE(d.ok());
  // The trim ends the second line, and the lone stitch at (5, 5) after it makes no third one,
  // though it still counts as a stitch: 2 + 1 + 8 + 1 = 12. The second line holds the jump's
  // point, the stitch at (50, 20) and eight from the row, ten points in all, the last at x = 130,
  // or 13 mm.
  ASSERT_EQ(d->polylines.size(), 2u);
  EXPECT_EQ(d->polylines[0].points, (std::vector<Point>{{0, 0}, {1, 0}}));
  EXPECT_EQ(d->polylines[1].points.front(), (Point{10, 10}));  // starts at the jump
  EXPECT_EQ(d->polylines[1].points.size(), 10u);
  EXPECT_EQ(d->min_x, 0.0f);
  EXPECT_EQ(d->max_x, 13.0f);
  EXPECT_EQ(d->max_y, 2.0f);  // the jump's point is not in the bounds
  EXPECT_EQ(d->jumps, 1u);
  EXPECT_EQ(d->trims, 1u);
  EXPECT_EQ(d->stitches, 12u);
}

// The row after the end would carry x past 1000 mm and the jump would be counted; the expected 11
// stitches, no jumps and a right edge of 10 mm come only from what precedes the end.
TEST(BuildDesign, NothingAfterTheEndCounts) {
  auto d = design_of(PatternBuilder().stitch_at(0, 0).row(10, 10).end().row(10, 1000).jump(1, 1));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->stitches, 11u);
  EXPECT_EQ(d->jumps, 0u);
  EXPECT_EQ(d->max_x, 10.0f);
}

TEST(BuildDesign, BlockChangesTakeEffectAtTheNextStitch) {
  auto d = design_of(
      PatternBuilder().color(1).color(2).color(3).row(10, 10).color_change().color_change().row(
          5, 10));
  ASSERT_TRUE(d.ok());
  ASSERT_EQ(d->blocks.size(), 2u);
  // Two changes with no stitch between them count as one, so the second block takes the second
  // thread and not the third.
  EXPECT_EQ(d->blocks[1].color, 2u);
  EXPECT_EQ(d->blocks[1].stitches, 5u);
  // A change before the first stitch uses up no thread either: the only block still has colour 1.
  d = design_of(PatternBuilder().color(1).color(2).color_change().row(10, 10));
  ASSERT_EQ(d->blocks.size(), 1u);
  EXPECT_EQ(d->blocks[0].color, 1u);
}

// A stop opens a new block without moving on in the thread list, so two threads serve three
// blocks: 0xAA, 0xAA again after the stop, then 0xBB after the real change.
TEST(BuildDesign, AStopKeepsTheCurrentThreadsColour) {
  auto d = design_of(
      PatternBuilder().color(0xAA).color(0xBB).row(10, 10).stop().row(5, 10).color_change().row(
          5, 10));
  ASSERT_TRUE(d.ok());
  ASSERT_EQ(d->blocks.size(), 3u);
  EXPECT_EQ(d->blocks[0].color, 0xAAu);
  EXPECT_EQ(d->blocks[1].color, 0xAAu);
  EXPECT_FALSE(d->blocks[1].stand_in);
  EXPECT_EQ(d->blocks[2].color, 0xBBu);
}

TEST(BuildDesign, JefWithAPlaceholderBetweenTwoColours) {
  // Code 0 in the middle gives no colour of its own. Its block goes on in Black, and White still
  // lands on the third block. The blocks have 2, 3 and 5 stitches, ten together, just enough for a
  // design.
  auto file = test::jef_file({1, 0, 2}, JefStitches()
                                            .stitch(0, 0)
                                            .stitch(50, 0)
                                            .color_change()
                                            .stitch(0, 50)
                                            .stitch(1, 1)
                                            .stitch(1, 1)
                                            .color_change()
                                            .stitch(-50, 0)
                                            .stitch(1, 1)
                                            .stitch(1, 1)
                                            .stitch(1, 1)
                                            .stitch(1, 1));
  auto d = build_design(file, "jef");
  ASSERT_TRUE(d.ok()) << d.error().detail;
  ASSERT_EQ(d->blocks.size(), 3u);
  EXPECT_EQ(d->blocks[0].name, "Black");
  EXPECT_EQ(d->blocks[1].name, "Black");
  EXPECT_EQ(d->blocks[2].name, "White");
  for (const Thread& t : d->blocks)
    EXPECT_FALSE(t.stand_in);
}

TEST(BuildDesign, PesWithARepeatedPaletteColour) {
  // Colour bytes 5, 5, 13: the repeat becomes a stop and its thread leaves the list, so the
  // blocks must keep counting threads by colour changes only.
  test::PecStitches s;
  s.stitch(0, 0).row(5, 10, 0).color_change().row(5, 0, 10).color_change().row(5, -10, 0).end();
  auto file = test::pes_file({.magic = "#PES0001"}, test::pec_block({5, 5, 13}, s));
  auto d = build_design(file, "pes");
  ASSERT_TRUE(d.ok()) << d.error().detail;
  // After the repeat is dropped, Red and Yellow are the threads left for three blocks. The stop
  // leaves the count at Red and the one real change moves it to Yellow; counting by block would
  // look for a third thread. The first block has six stitches because of the opening one at the
  // origin.
  std::vector<Thread> expected = {
      {0xED171F, "Red", 6, false}, {0xED171F, "Red", 5, false}, {0xFFFF00, "Yellow", 5, false}};
  EXPECT_EQ(d->blocks, expected);
}

TEST(BuildDesign, PhcWhoseColourListIsCutShortHasNoStitches) {
  auto file = test::phc_file({20, 29}, test::PecStitches().row(20, 10, 0));
  // Cuts the built file off at 80 bytes. The answer expected is NoStitches rather than Damaged:
  // the reader ends quietly and the design step finds nothing sewn.
  file.resize(80);
  auto d = build_design(file, "phc");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().kind, ErrorKind::NoStitches);
}

TEST(BlockColor, ColoursAndNames) {
  // Only the low 24 bits are a colour, so the 0x7F on top must vanish and leave 0x123456.
  PatternThread wide = PatternThread::colored(0x7F123456);
  PatternThread spaces;
  spaces.tag = ThreadTag::Color;
  // A description of nothing but spaces and control characters counts as blank, so the name falls
  // back to the catalog, where the outer spaces and the tab go too: " 1\t23 " becomes "123".
  spaces.description = " \x01\t ";
  spaces.catalog = " 1\t23 ";
  PatternThread tabbed = PatternThread::colored(1);
  // The last two bytes are the UTF-8 form of the control character U+0085. It is dropped whole, as
  // the tab is, which leaves "DarkRed".
  tabbed.description = "Dark\tRed\xC2\x85";
  std::vector<PatternThread> threads = {wide, PatternThread::placeholder(), spaces, tabbed, {}};

  Thread t = block_color(threads, 0);
  EXPECT_EQ(t.color, 0x123456u);
  EXPECT_FALSE(t.stand_in);
  t = block_color(threads, 1);
  // A thread without a colour gets a substitute chosen by its position, and stand_in marks it as
  // such. Position 1 and position 4 give different colours, so neighbouring blocks can be told
  // apart.
  EXPECT_EQ(t.color, 0xC92A2Au);
  EXPECT_TRUE(t.stand_in);
  EXPECT_EQ(t.name, "");
  EXPECT_EQ(block_color(threads, 2).name, "123");
  EXPECT_EQ(block_color(threads, 3).name, "DarkRed");
  t = block_color(threads, 4);  // no colour: the substitute, still its name rules
  EXPECT_TRUE(t.stand_in);
  EXPECT_EQ(t.color, 0xE67700u);
  // An index beyond the list is allowed, even with no threads at all, and gets a substitute by
  // position in the same way.
  EXPECT_EQ(block_color({}, 6).color, 0x0C8599u);
  EXPECT_EQ(block_color({}, 8).color, 0x1D2B36u);
}

// One design saved twice: VP3 and PES store the same moves, each in its own records (y upwards
// in one, downwards in the other; long moves escaped in one, widened in the other).
TEST(Design, AVp3AndAPesOfOneDesignAgree) {
  test::Vp3Stitches vp3_moves;
  test::PecStitches pec_moves;
  for (int row = 0; row < 20; ++row) {
    // Rows run alternately right and left, so after twenty of them x is back at 0. That is why the
    // long move of 300 stays within the 750 units the rows already cover.
    const int dx = row % 2 == 0 ? 25 : -25;
    for (int i = 0; i < 30; ++i) {
      vp3_moves.stitch(dx, 0);
      pec_moves.stitch(dx, 0);
    }
    vp3_moves.stitch(0, 4);
    pec_moves.stitch(0, -4);
  }
  vp3_moves.long_stitch(300, 120);
  pec_moves.long_stitch(300, -120);
  pec_moves.end();
  test::Vp3Block block;
  block.stitches = vp3_moves;
  auto vp3 = build_design(test::vp3_file(0, 0, {block}), "vp3");
  auto pes = build_design(test::pes_file({}, test::pec_block({1}, pec_moves)), "pes");
  ASSERT_TRUE(vp3.ok()) << vp3.error().detail;
  ASSERT_TRUE(pes.ok()) << pes.error().detail;
  // Twenty rows of 30 stitches and one step give 620, and the long move adds one. It must count
  // once in both files, however many records it takes to store.
  EXPECT_EQ(vp3->stitches, 621u);
  EXPECT_EQ(pes->stitches, vp3->stitches);
  EXPECT_DOUBLE_EQ(vp3->width(), 75.0);  // rows of 30 × 2.5 mm; the long move stays inside
  EXPECT_DOUBLE_EQ(pes->width(), vp3->width());
  EXPECT_DOUBLE_EQ(pes->height(), vp3->height());
  EXPECT_DOUBLE_EQ(vp3->height(), 8.0 + 12.0);  // 20 rows 0.4 mm apart, then the long move
}

TEST(Corpus, EveryJefReadsAsADesign) {
  std::filesystem::path dir = SKEIN_CORPUS_DIR "/jef";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << test::no_corpus(dir);
  // Counted so that a folder that exists but is empty fails instead of passing without having read
  // anything.
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // The limit is 64 MiB for one file; a file that can't be read within it stops the test.
    auto bytes = read_file_within(entry.path(), 1 << 26);
    ASSERT_TRUE(bytes.ok());
    auto d = build_design(bytes.value(), "jef");
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // design that was read well.
    EXPECT_TRUE(d.ok()) << entry.path() << ": " << d.error().detail;
    ++seen;
  }
  EXPECT_GT(seen, 0);
}

TEST(Corpus, EveryDesignsFactsAreThoseOfItsWholeRead) {
  std::filesystem::path dir = SKEIN_CORPUS_DIR;
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << test::no_corpus(dir);
  int seen = 0;
  for (const char* format : {"dst", "exp", "jef", "pes", "vp3"}) {
    // A format without a folder is passed over; the test needs just one file among all the
    // formats.
    if (!std::filesystem::exists(dir / format)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir / format)) {
      SCOPED_TRACE(entry.path());
      auto bytes = read_file_within(entry.path(), 1 << 26);
      ASSERT_TRUE(bytes.ok());
      auto whole = build_design(bytes.value(), format);
      auto facts = build_design_facts(bytes.value(), format);
      ASSERT_TRUE(whole.ok());
      ASSERT_TRUE(facts.ok());
      EXPECT_EQ(design_summary(*whole), design_summary(*facts));
      // Bounds are compared by value here, so +0 and -0 count as equal, a looser check than the
      // bitwise one in expect_same_facts.
      EXPECT_EQ(std::tie(whole->min_x, whole->min_y, whole->max_x, whole->max_y),
                std::tie(facts->min_x, facts->min_y, facts->max_x, facts->max_y));
      ++seen;
    }
  }
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace skein
