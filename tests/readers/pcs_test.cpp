/*
 * Checks two related formats through read_machine_file: pcs_file bytes read as pcd, pcq or pcs,
 * and pcm_file bytes read as pcm. Both hold a thread list followed by absolute 24-bit points,
 * which come out times 5/3 with y negated. They differ in their threads and in how they take
 * damage: the first stores colours and puts up with a list cut short, while pcm stores palette
 * indices and fails on one.
 */
#include "readers/pcs.h"

#include <gtest/gtest.h>

#include "kit/bytes.h"
#include "kit/pattern_builder.h"
#include "kit/pcs.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::ByteBuilder;
using test::command_letters;
using test::pc_color_change;
using test::pc_jump;
using test::pc_stitch;
using test::pcm_file;
using test::PcRecord;
using test::pcs_file;

constexpr std::uint64_t kStitch = 0, kJump = 1, kEnd = 4, kColorChange = 5;

Result<StitchPattern> read_as(std::string_view ext, const std::vector<std::uint8_t>& bytes) {
  return read_machine_file(bytes, ext);
}

TEST(Pcs, AllThreeExtensionsReadThreadsAndAbsolutePoints) {
  // 3 × 5/3 is 5, and points are not summed: (3, 3) then (6, 0) give (5, -5) then (10, 0). The
  // colour change stays on (10, 0), the point before it.
  auto file = pcs_file({0x112233, 0xA0B0C0}, {pc_stitch(3, 3), pc_stitch(6, 0), pc_color_change(),
                                              pc_jump(-3, 6), pc_stitch(-3, 9)});
  for (std::string_view ext : {"pcd", "pcq", "pcs"}) {
    auto p = read_as(ext, file);
    ASSERT_TRUE(p.ok()) << ext << ": " << p.error();
    std::vector<Stitch> expected = {{5, -5, kStitch}, {10, 0, kStitch},   {10, 0, kColorChange},
                                    {-5, -10, kJump}, {-5, -15, kStitch}, {-5, -15, kEnd}};
    EXPECT_EQ(p->stitches, expected) << ext;
    std::vector<PatternThread> threads = {PatternThread::colored(0x112233),
                                          PatternThread::colored(0xA0B0C0)};
    EXPECT_EQ(p->threads, threads) << ext;
  }
}

TEST(Pcs, CoordinatesAreSigned24BitTimesFiveThirds) {
  // -8388608 and 8388607 are the two ends of the signed 24-bit range, so a lost sign or top byte
  // would show here.
  auto p = read_as("pcs", pcs_file({}, {pc_stitch(7, -7), pc_stitch(-8388608, 8388607)}));
  ASSERT_TRUE(p.ok());
  // The factor is the one 64-bit float 5/3: 7 × 1.6666666666666667, not 7 × 5 / 3.
  EXPECT_EQ(p->stitches[0].x, 11.666666666666668);
  EXPECT_EQ(p->stitches[0].y, 11.666666666666668);
  EXPECT_EQ(p->stitches[1].x, -8388608 * 1.6666666666666667);
  EXPECT_EQ(p->stitches[1].y, -8388607 * 1.6666666666666667);
}

TEST(Pcs, ControlBytes) {
  struct Case {
    std::uint8_t control;
    std::string letters;
  } cases[] = {
      {0x00, "ssse"}, {0x05, "scse"},  // the colour-change bit wins over the jump bit
      {0x01, "scse"}, {0x04, "sjse"},
      {0x0C, "sjse"}, {0x02, "se"},  // anything else ends the stitches: the last record is not read
      {0x80, "se"},
  };
  // The middle record's control is what varies. 0x04 is taken, so all three records show up before
  // the end; 0x02 is not, so neither it nor the stitch after it counts and se is left.
  for (const Case& c : cases) {
    auto p =
        read_as("pcs", pcs_file({}, {pc_stitch(3, 0), PcRecord{6, 0, c.control}, pc_stitch(9, 0)}));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(command_letters(*p), c.letters) << int(c.control);
  }
}

TEST(Pcs, ColorsCutShortStillCountEveryThread) {
  // Five threads declared; the file ends two bytes into the third.
  auto bytes = ByteBuilder().u16le(0).u16le(5).bytes({1, 2, 3, 0, 4, 5, 6, 0, 7, 8}).take();
  // Each colour takes four bytes, the last one spare, so 7, 8 is only part of a colour. The
  // declared count still sets the length of the list, and the three threads without a whole colour
  // stay default ones.
  auto p = read_as("pcs", bytes);
  ASSERT_TRUE(p.ok()) << p.error();
  std::vector<PatternThread> threads = {PatternThread::colored(0x010203),
                                        PatternThread::colored(0x040506), PatternThread{},
                                        PatternThread{}, PatternThread{}};
  EXPECT_EQ(p->threads, threads);
  EXPECT_EQ(command_letters(*p), "e");
}

TEST(Pcs, ShortFiles) {
  // The thread count sits in bytes 2 and 3, so neither length holds all of it.
  for (std::size_t n : {1, 3})
    EXPECT_EQ(read_as("pcs", std::vector<std::uint8_t>(n)).error(),
              "FALLBACK: the file ends early");
  // A record cut short ends the stitches without a failure.
  auto file = pcs_file({}, {pc_stitch(3, 0), pc_stitch(6, 0)});
  file.pop_back();
  auto p = read_as("pcs", file);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "se");
}

TEST(Pcm, PaletteThreadsAndBigEndianRecords) {
  auto p = read_as("pcm", pcm_file({0, 1, 8, 15}, {pc_stitch(3, 3), pc_color_change(),
                                                   pc_jump(-6, -3), pc_stitch(-0x123456, 0)}));
  ASSERT_TRUE(p.ok()) << p.error();
  ASSERT_EQ(p->threads.size(), 4u);
  struct Want {
    std::uint32_t color;
    const char* description;
  } want[] = {{0x000000, "PCM Color 1"},
              {0x000080, "PCM Color 2"},
              {0xFF0000, "PCM Color 9"},
              {0xFFFFFF, "PCM Color 16"}};
  // Indices count from 0 but descriptions from 1: index 8 is PCM Color 9.
  for (std::size_t i = 0; i < 4; ++i) {
    PatternThread t = PatternThread::colored(want[i].color);
    t.description = want[i].description;
    EXPECT_EQ(p->threads[i], t) << i;
  }
  std::vector<Stitch> expected = {{5, -5, kStitch},
                                  {5, -5, kColorChange},
                                  {-10, 5, kJump},
                                  {(-0x123456) * (5.0 / 3.0), 0, kStitch},
                                  {(-0x123456) * (5.0 / 3.0), 0, kEnd}};
  EXPECT_EQ(p->stitches, expected);
  EXPECT_EQ(pcm_palette()[3], 0x008080u);
  EXPECT_EQ(pcm_palette()[14], 0xC0C0C0u);
}

TEST(Pcm, Failures) {
  // 15 is the last valid index; 16 fails the whole read instead of giving a thread without a
  // colour.
  EXPECT_EQ(read_as("pcm", pcm_file({2, 16}, {})).error(), "FALLBACK: a PCM color out of range");
  // Two indices declared, one and a half there.
  auto cut = ByteBuilder().u16be(0).u16be(2).u16be(1).u8(0).take();
  EXPECT_EQ(read_as("pcm", cut).error(), "FALLBACK: the file ends early");
}

TEST(Pcm, TinyFilesHaveNoStitchesAndNoFailure) {
  // One to three bytes give an empty pattern without even an end. Four zero bytes declare 0
  // threads, and then the end is added.
  for (std::size_t n : {1, 2, 3}) {
    auto p = read_as("pcm", std::vector<std::uint8_t>(n, 0x7F));
    ASSERT_TRUE(p.ok()) << n;
    EXPECT_TRUE(p->stitches.empty()) << n;
    EXPECT_TRUE(p->threads.empty()) << n;
  }
  auto p = read_as("pcm", std::vector<std::uint8_t>(4));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "e");
}

}  // namespace
}  // namespace skein
