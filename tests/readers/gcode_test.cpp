#include "readers/gcode.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/pattern_builder.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::command_letters;

constexpr std::uint64_t kStitch = 0, kEnd = 4, kColorChange = 5;

Result<StitchPattern> read_program(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return read_machine_file(bytes, "gcode");
}

StitchPattern read_ok(std::string_view text) {
  auto p = read_program(text);
  EXPECT_TRUE(p.ok()) << text << ": " << p.error();
  return p.ok() ? std::move(p).value() : StitchPattern{};
}

TEST(Gcode, MovesBecomeMirroredStitches) {
  struct Case {
    std::string_view program;
    std::vector<Stitch> stitches;
  } cases[] = {
      {"G21\nG1 X10 Y5\nM30\n", {{-100, -50, kStitch}, {-100, -50, kEnd}}},
      // The last line has no line end, so it is not part of the program.
      {"G21\nG1 X10 Y5\nM30", {{-100, -50, kStitch}}},
      {"G20\nG1 X1 Y1\nG21\nG0 X1 Y1\n", {{-254, -254, kStitch}, {-10, -10, kStitch}}},
      {"G70\nG1 X1 Y0\nG71\nG1 X1 Y0\n", {{-254, 0, kStitch}, {-10, 0, kStitch}}},
      {"G91\nG1 X1 Y0\nG1 X1 Y0\nG90\nG1 X1 Y1\n",
       {{-10, 0, kStitch}, {-20, 0, kStitch}, {-10, -10, kStitch}}},
      {"G0 X5\nG0 Y5\n", {}},
      {"G1 X+.5 Y-2.\n", {{-5, 20, kStitch}}},
      // A line that moves is finished: its M word is not carried out.
      {"G1 X1 Y1 M30\nG0 X2 M30\n", {{-10, -10, kStitch}, {-10, -10, kEnd}}},
      {"M0\nM1\nM2\nM5\nG17 M30\n",
       {{0, 0, kColorChange}, {0, 0, kColorChange}, {0, 0, kEnd}, {0, 0, kEnd}}},
      // A repeated word keeps its last value; case, tabs, slashes and CR don't matter.
      {"g01\tx1 X2/ y3\r\nG1.0 X0 Y0\r\n", {{-20, -30, kStitch}, {0, 0, kStitch}}},
      // Comments are not words, wherever they stand.
      {"G0 (move) X1 ; Y9\nY2\n", {}},
      {"G1 (move) X1 Y2 ; M30\n", {{-10, -20, kStitch}}},
      // Digits before a line's first letter stay pending across an empty line: this G is 51.
      {"5\nG1 X1 Y1\n", {}},
  };
  for (const Case& c : cases) {
    auto p = read_ok(c.program);
    EXPECT_EQ(p.stitches, c.stitches) << c.program;
    EXPECT_TRUE(p.threads.empty()) << c.program;
  }
}

TEST(Gcode, NumbersOutsideTheirForm) {
  for (std::string_view program : {"G1 X1.2.3 Y0\n", "G1 X- Y0\n", "G1 X+ Y0\n", "G X10\n",
                                   "G1 X1-2 Y0\n", "G1 X. Y0\n", "G1 X--1 Y0\n"})
    EXPECT_EQ(read_program(program).error(), "FALLBACK: a G-code number Python's float() refuses")
        << program;
  // The refusal is found before any line is carried out.
  EXPECT_EQ(read_program("G1 X5\nG1 X1.2.3 Y0\n").error(),
            "FALLBACK: a G-code number Python's float() refuses");
  // A word still pending when the file ends is never read.
  EXPECT_TRUE(read_program("G1 X1.2.3").ok());
}

TEST(Gcode, VeryLongNumbersRoundAsFloatsDo) {
  std::string huge = "G1 X1" + std::string(400, '0') + " Y0." + std::string(400, '0') + "1\n";
  auto p = read_ok(huge);
  ASSERT_EQ(p.stitches.size(), 1u);
  EXPECT_TRUE(std::isinf(p.stitches[0].x) && p.stitches[0].x < 0);
  EXPECT_EQ(p.stitches[0].y, 0);
}

TEST(Gcode, G1NeedsBothAxes) {
  EXPECT_EQ(read_program("G1 X5\n").error(), "FALLBACK: G-code G1 without X / Y (KeyError)");
  EXPECT_EQ(read_program("G1 Y5\n").error(), "FALLBACK: G-code G1 without X / Y (KeyError)");
  // The first line that can't be carried out decides, whatever follows it.
  EXPECT_EQ(read_program("G1 X5\n(Thread red)\nG1 X1 Y1\n").error(),
            "FALLBACK: G-code G1 without X / Y (KeyError)");
  EXPECT_EQ(read_program("(Thread red)\nG1 X5\n").error(),
            "FALLBACK: a G-code thread color by name");
}

TEST(Gcode, ThreadComments) {
  struct Case {
    std::string_view program;
    std::optional<std::uint32_t> color;
    std::string_view failure;
  } cases[] = {
      {"(Thread #ff0000)\n", 0xFF0000, ""},
      {";Thread #00ff00 polyester\n", 0x00FF00, ""},
      {"(Thread #f0a)\n", 0xFF00AA, ""},
      {"(Thread ##0000ff)\n", 0x0000FF, ""},
      // An open comment ends with its line.
      {"(Thread #0000ff\n", 0x0000FF, ""},
      // Bytes outside ASCII are dropped from comments.
      {"(Thread #ff\xC3\xA9"
       "0000)\n",
       0xFF0000, ""},
      {"(Thread red)\n", std::nullopt, "FALLBACK: a G-code thread color by name"},
      {"(Thread  #ff0000)\n", std::nullopt, "FALLBACK: a G-code thread color by name"},
      {"(Thread)\n", std::nullopt, "FALLBACK: a G-code thread comment without a color"},
      {"(Thread #12345)\n", std::nullopt, "FALLBACK: a G-code thread color"},
      {"(Thread #)\n", std::nullopt, "FALLBACK: a G-code thread color"},
      {"(Thread #ggg)\n", std::nullopt, "FALLBACK: a color that isn't plain hex"},
      // Any comment that names Thread is read as one, and the colour must be its second word.
      {"(Threads used: 2)\n", std::nullopt, "FALLBACK: a G-code thread color by name"},
      {"( Thread #ff0000)\n", std::nullopt, "FALLBACK: a G-code thread color by name"},
      {"(thread #ff0000)\n", std::nullopt, ""},
      // A later comment on the line replaces the earlier one.
      {"(Thread #ff0000)(note)\n", std::nullopt, ""},
      // Never carried out: the line has no line end.
      {"(Thread red)", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto p = read_program(c.program);
    if (!c.failure.empty()) {
      EXPECT_EQ(p.error(), c.failure) << c.program;
      continue;
    }
    ASSERT_TRUE(p.ok()) << c.program << ": " << p.error();
    std::vector<PatternThread> expected;
    if (c.color) expected.push_back(PatternThread::colored(*c.color));
    EXPECT_EQ(p->threads, expected) << c.program;
  }
}

TEST(Gcode, ThreadsAndColorChangesTogether) {
  auto p = read_ok("(Thread #ff0000)\nG1 X0 Y0\nG1 X1 Y0\nM0 (Thread #0000ff)\nG1 X1 Y1\nM30\n");
  EXPECT_EQ(command_letters(p), "sscse");
  std::vector<PatternThread> threads = {PatternThread::colored(0xFF0000),
                                        PatternThread::colored(0x0000FF)};
  EXPECT_EQ(p.threads, threads);
  EXPECT_EQ(p.stitches[2], (Stitch{-10, 0, kColorChange}));
}

TEST(Gcode, EmptyAndWordlessFiles) {
  EXPECT_TRUE(read_ok("").stitches.empty());
  EXPECT_TRUE(read_ok("\n\n\r\n   \n%\n").stitches.empty());
}

}  // namespace
}  // namespace skein
