/*
 * Checks a family of readers that share parts: a 512-byte text header that supplies threads, and
 * several record encodings for the moves. dst, exy and tap use one three-byte encoding, fxy, gt
 * and dsz another; dsb puts the control byte first, and exp and stx use byte pairs with 0x80 as an
 * escape. Extensions with the same encoding differ in what comes before the records and in whether
 * threads are taken from it. Steps add up to a running position, and in fxy, dsb and exp records a
 * control that isn't taken ends the data.
 */
#include "readers/tajima.h"

#include <gtest/gtest.h>

#include "kit/bytes.h"
#include "kit/pattern_builder.h"
#include "kit/tajima.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::ByteBuilder;
using test::command_letters;
using test::DstRecords;
using test::ExpStitches;

constexpr std::uint64_t kStitch = 0, kJump = 1, kTrim = 2, kStop = 3, kEnd = 4, kChange = 5,
                        kAltMode = 6, kAltJump = 7;

Result<StitchPattern> read_header_text(std::string_view text) {
  return read_machine_file(test::dst_header(text), "dst");
}

PatternThread tc_thread(ThreadTag tag, std::uint32_t color, std::string description,
                        std::string catalog) {
  PatternThread t;
  t.tag = tag;
  t.color = color;
  t.description = std::move(description);
  t.catalog = std::move(catalog);
  return t;
}

TEST(DstHeader, TcLinesBecomeThreads) {
  // #0a0 has each digit doubled to 00AA00, and the # is optional. A space may stand in for the
  // colon, blanks around a field are trimmed, a fourth field is dropped, and the 0x1F and 0x1C
  // bytes end up in no field.
  auto p = read_header_text(
      "LA:Rose\rST:      5\rTC:#FF0000,Red,1234\r\nTC #0a0,  Green , \r"
      "TC:12345,Odd,9,extra\r\x1FTC:ffffff,White,1\x1C\n");
  ASSERT_TRUE(p.ok()) << p.error();
  std::vector<PatternThread> expected = {
      tc_thread(ThreadTag::Color, 0xFF0000, "Red", "1234"),
      tc_thread(ThreadTag::Color, 0x00AA00, "Green", ""),  // an empty catalog is kept, not absent
      tc_thread(ThreadTag::NoColor, 0, "Odd", "9"),        // five digits: no colour
      tc_thread(ThreadTag::Color, 0xFFFFFF, "White", "1"),
  };
  EXPECT_EQ(p->threads, expected);
  EXPECT_EQ(command_letters(*p), "e");  // no stitch data after the header
}

TEST(DstHeader, BadTcLinesFailTheRead) {
  // The number of fields is judged before the colour: x is neither hex nor complete, and the error
  // is about the short line. A colour that isn't hex fails the whole read, whereas 12345 in the
  // test above is hex of the wrong length and only loses its colour.
  struct Case {
    std::string_view header, error;
  } cases[] = {
      {"TC:#FF0000,Red\r", "FALLBACK: a short TC line"},
      {"TC:x\r", "FALLBACK: a short TC line"},
      {"TC:red,Red,1\r", "FALLBACK: a color that isn't plain hex"},
      {"TC:#FG0000,Red,1\r", "FALLBACK: a color that isn't plain hex"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_header_text(c.header).error(), c.error) << c.header;
}

TEST(DstHeader, LinesThatAreNotThreads) {
  // Lower-case tc, a bare "TC:", a line that isn't UTF-8, and a TC line in the last bytes of
  // the header without a line end are all passed over.
  ByteBuilder b;
  b.text("tc:#FF0000,Red,1\rTC:\rTC:#00FF00,\xFF,1\r");
  std::string_view last = "TC:#0000FF,Blue,2";
  // The line is 17 characters long, so padding to 495 puts its last one on byte 511, the end of
  // the header, with no room for a line end.
  b.pad_to(512 - last.size(), ' ').text(last);
  auto p = read_machine_file(b.data(), "dst");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_TRUE(p->threads.empty());
}

TEST(DstHeader, LeavesTheCursorAfterTheHeader) {
  auto bytes = test::dst_file("TC:#123456,A,1\r", DstRecords().stitch(1, 1));
  ByteCursor in(bytes);
  StitchPattern p;
  ASSERT_TRUE(read_dst_header(in, p).ok());
  EXPECT_EQ(in.pos, 512u);
  // A file shorter than the header is no error: the cursor stops at its size, here 100, and so
  // doesn't point past the data.
  std::vector<std::uint8_t> shorter(100, ' ');
  ByteCursor short_in(shorter);
  ASSERT_TRUE(read_dst_header(short_in, p).ok());
  EXPECT_EQ(short_in.pos, 100u);
}

TEST(DstRecords, EveryDisplacementDecodes) {
  // Each axis alone over its whole range, then both together.
  DstRecords r;
  std::vector<Stitch> expected;
  double x = 0, y = 0;
  auto add = [&](int dx, int dy) {
    r.stitch(dx, dy);
    x += dx;
    y += dy;
    expected.push_back({x, y, kStitch});
  };
  // 121 is 81 + 27 + 9 + 3 + 1, the most one axis can move in a DST record, so this loop covers
  // all 243 x steps.
  for (int v = -121; v <= 121; ++v)
    add(v, 0);
  for (int v = -121; v <= 121; ++v)
    add(0, v);
  // Integer division cuts towards zero: v = -121 pairs with 60 and v = 11 with -5.
  for (int v = -121; v <= 121; v += 11)
    add(v, -v / 2);
  expected.push_back({x, y, kEnd});
  auto p = read_machine_file(test::dst_file("", r), "dst");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->stitches, expected);
}

TEST(DstRecords, BytesAndControls) {
  auto p = read_machine_file(
      test::dst_file("", DstRecords()
                             .raw({0x01, 0x00, 0x03})  // +1 x
                             .raw({0x80, 0x00, 0x03})  // -1 y
                             .raw({0x00, 0x00, 0xE3})  // colour change that moves -81 y
                             .raw({0x00, 0x00, 0x53})  // alt mode that moves +81 y
                             .raw({0x04, 0x00, 0x83})  // alt jump +9 x
                             .raw({0x00, 0x00, 0x43})  // alt mode off
                             .raw({0x00, 0x04, 0x8B})  // jump +27 x, -81 x
                             .raw({0x00, 0x00, 0xF3})  // end of data
                             .raw({0x01, 0x00, 0x03})),
      "dst");
  ASSERT_TRUE(p.ok());
  // The 0x20 and 0x10 bits of the third byte still move y by -81 and +81 in a control record, and
  // the entry sits where that move ends. Alt mode is a toggle: 0x53 turns it on, so 0x83 gives
  // kAltJump; 0x43 turns it off, so 0x8B gives kJump. Both switches are recorded as kAltMode.
  std::vector<Stitch> expected = {
      {1, 0, kStitch},    {1, -1, kStitch},   {1, -82, kChange}, {1, -1, kAltMode},
      {10, -1, kAltJump}, {10, -1, kAltMode}, {-44, -1, kJump},  {-44, -1, kEnd},
  };
  EXPECT_EQ(p->stitches, expected);
}

// A trim needs a stitch straight before the run and at least three jumps in it. Four jumps after a
// stitch get a single t; two get none, nor does a run at the start or after a colour change. In
// the last case +10 and -10 cancel out, so both jumps go.
TEST(DstRecords, TrimsBeforeRunsOfThreeJumps) {
  struct Case {
    DstRecords records;
    std::string_view letters;
  } cases[] = {
      {DstRecords().stitch(5, 5).jump(10, 0).jump(10, 0).jump(10, 0).jump(10, 0).stitch(1, 1),
       "stjjjjse"},
      {DstRecords().stitch(5, 5).jump(10, 0).jump(10, 0).stitch(1, 1), "sjjse"},
      {DstRecords().jump(10, 0).jump(10, 0).jump(10, 0).stitch(1, 1), "jjjse"},
      {DstRecords().stitch(5, 5).color_change().jump(10, 0).jump(10, 0).jump(10, 0).stitch(1, 1),
       "scjjjse"},
      // A jump that goes nowhere is dropped by the trim pass.
      {DstRecords().stitch(5, 5).raw({0x00, 0x00, 0x83}).stitch(1, 1), "sse"},
      {DstRecords().stitch(5, 5).jump(10, 0).jump(-10, 0).stitch(1, 1), "sse"},
  };
  for (const Case& c : cases) {
    auto p = read_machine_file(test::dst_file("", c.records), "dst");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(command_letters(*p), c.letters);
  }
  // The trim takes the position of the stitch before the run, (5, 5), not that of the first jump,
  // (15, 5).
  auto p = read_machine_file(
      test::dst_file("", DstRecords().stitch(5, 5).jump(10, 0).jump(10, 0).jump(10, 0)), "dst");
  EXPECT_EQ(p->stitches[1], (Stitch{5, 5, kTrim}));
}

TEST(DstRecords, ShortFilesAndOtherStarts) {
  auto p = read_machine_file(std::vector<std::uint8_t>(300, ' '), "dst");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "e");

  // A record cut short is not read.
  auto cut = test::dst_file("", DstRecords().stitch(3, 3));
  cut.push_back(0x01);
  cut.push_back(0x00);
  EXPECT_EQ(command_letters(*read_machine_file(cut, "dst")), "se");

  // EXY skips 256 bytes and TAP none; neither has a header with threads.
  auto records = DstRecords().stitch(1, 2).stitch(-4, 0).bytes();
  for (auto [ext, before] : {std::pair{"exy", 256}, std::pair{"tap", 0}}) {
    auto file = test::padded_records(before, records);
    // A well-formed TC line inside the skipped 256 bytes shows that exy takes no threads from
    // there. tap has no such bytes, and the copy would overwrite its records.
    if (before > 0) std::copy_n("TC:#FF0000,Red,1\r", 17, file.begin());
    auto q = read_machine_file(file, ext);
    ASSERT_TRUE(q.ok()) << ext;
    EXPECT_EQ(q->stitches, (std::vector<Stitch>{{1, 2, kStitch}, {-3, 2, kStitch}, {-3, 2, kEnd}}))
        << ext;
    EXPECT_TRUE(q->threads.empty());
  }
}

Result<StitchPattern> fxy(std::initializer_list<std::uint8_t> records) {
  ByteBuilder b;
  b.fill(256).bytes(records);
  return read_machine_file(b.data(), "fxy");
}

TEST(FxyRecords, MovesAndControls) {
  auto p = fxy({
      5, 7, 0x00,  // stitch (7, -5)
      5, 7, 0x60,  // stitch (-7, 5)
      2, 3, 0x01,  // jump (3, -2)
      2, 3, 0x21,  // jump (3, 2)
      9, 9, 0x82,  // stop, no move
      9, 9, 0x9B,  // trim, no move
      9, 9, 0x83,  // needle 0
      9, 9, 0x85,  // needle 1
      9, 9, 0x9A,  // needle 11
      1, 1, 0xA0,  // low bits 0: a stitch (1, 1)
      1, 1, 0x9C,  // not taken: the data ends
      1, 1, 0x00,
  });
  ASSERT_TRUE(p.ok());
  // Records are y step, x step, control, with 0x40 flipping x and 0x20 flipping y. A needle
  // command is 9 with the needle plus one from bit 16 up: needle 11 gives 12, so 0xC0009.
  std::vector<Stitch> expected = {
      {7, -5, kStitch}, {0, 0, kStitch}, {3, -2, kJump},  {6, 0, kJump},
      {6, 0, kStop},    {6, 0, kTrim},   {6, 0, 0x10009}, {6, 0, 0x20009},
      {6, 0, 0xC0009},  {7, 1, kStitch}, {7, 1, kEnd},
  };
  EXPECT_EQ(p->stitches, expected);
}

TEST(FxyRecords, GtAndDszStarts) {
  ByteBuilder gt;
  gt.fill(512).bytes({4, 2, 0x00, 0, 0, 0x82});
  auto p = read_machine_file(gt.data(), "gt");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->stitches, (std::vector<Stitch>{{2, -4, kStitch}, {2, -4, kStop}, {2, -4, kEnd}}));

  ByteBuilder dsz;
  dsz.bytes(test::dst_header("TC:#00FF00,Green,7\r")).bytes({4, 2, 0x00});
  p = read_machine_file(dsz.data(), "dsz");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "se");
  ASSERT_EQ(p->threads.size(), 1u);
  EXPECT_EQ(p->threads[0].description, "Green");
  EXPECT_EQ(read_machine_file(test::dst_header("TC:1,2\r"), "dsz").error(),
            "FALLBACK: a short TC line");
}

TEST(DsbRecords, MovesAndControls) {
  ByteBuilder b;
  b.bytes(test::dst_header("TC:#0000FF,Blue,3\r"));
  b.bytes({
      0x00, 5, 7,  // stitch (7, -5)
      0x60, 5, 7,  // stitch (-7, 5)
      0x01, 2, 3,  // jump (3, -2)
      0xE7, 9, 9,  // trim
      0xE8, 9, 9,  // stop
      0xE9, 9, 9,  // needle 1
      0xF7, 9, 9,  // needle 15
      0xF8, 9, 9,  // not taken: the data ends
      0x00, 1, 1,
  });
  auto p = read_machine_file(b.data(), "dsb");
  ASSERT_TRUE(p.ok());
  // The needle is the control minus 0xE8: 0xF7 is needle 15, stored as 16 from bit 16 up, which
  // gives 0x100009.
  std::vector<Stitch> expected = {
      {7, -5, kStitch}, {0, 0, kStitch},  {3, -2, kJump},    {3, -2, kTrim},
      {3, -2, kStop},   {3, -2, 0x20009}, {3, -2, 0x100009}, {3, -2, kEnd},
  };
  EXPECT_EQ(p->stitches, expected);
  ASSERT_EQ(p->threads.size(), 1u);
  EXPECT_EQ(p->threads[0].color, 0x0000FFu);
}

TEST(ExpRecords, StitchesAndControls) {
  auto p = read_machine_file(ExpStitches()
                                 .stitch(10, 20)
                                 .stitch(-127, -5)
                                 .color_change()
                                 .color_change(5, 6)
                                 .long_stitch(1, 1)
                                 .jump(40, 0)
                                 .trim()
                                 .raw({0x80, 0x08, 1, 1})  // not taken: the data ends
                                 .stitch(1, 1)
                                 .bytes(),
                             "exp");
  ASSERT_TRUE(p.ok());
  // A colour change with a step makes two entries: the change at the old position, (-117, 15),
  // then a jump by (5, 6) to (-112, 21). Without a step there is just the change.
  std::vector<Stitch> expected = {
      {10, 20, kStitch},   {-117, 15, kStitch}, {-117, 15, kChange},
      {-117, 15, kChange}, {-112, 21, kJump},   {-111, 22, kStitch},
      {-71, 22, kJump},    {-71, 22, kTrim},    {-71, 22, kEnd},
  };
  EXPECT_EQ(p->stitches, expected);
}

TEST(ExpRecords, EveryOtherControlEndsTheData) {
  for (int control = 0; control < 256; ++control) {
    if (control == 0x01 || control == 0x02 || control == 0x04 || control == 0x80) continue;
    auto file = ExpStitches()
                    .stitch(3, 3)
                    .raw({0x80, static_cast<std::uint8_t>(control), 1, 1})
                    .stitch(1, 1)
                    .bytes();
    EXPECT_EQ(command_letters(*read_machine_file(file, "exp")), "se") << control;
  }
}

TEST(ExpRecords, CutShortEscapes) {
  // An escape without both of its step bytes, or half of a plain pair, adds no entry and no
  // failure.
  for (auto tail : {std::vector<std::uint8_t>{0x80, 0x04}, {0x80, 0x04, 7}, {0x05}}) {
    auto file = ExpStitches().stitch(3, 3).bytes();
    file.insert(file.end(), tail.begin(), tail.end());
    EXPECT_EQ(command_letters(*read_machine_file(file, "exp")), "se");
  }
}

TEST(ExpRecords, StxFindsItsStitches) {
  auto p = read_machine_file(test::stx_file(ExpStitches().stitch(5, 5).stitch(5, 0)), "stx");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->stitches, (std::vector<Stitch>{{5, 5, kStitch}, {10, 5, kStitch}, {10, 5, kEnd}}));
  auto past = test::stx_file(ExpStitches().stitch(5, 5));
  past[22] = 0x10;  // the stitch data would start past the end
  EXPECT_EQ(command_letters(*read_machine_file(past, "stx")), "e");
}

}  // namespace
}  // namespace skein
