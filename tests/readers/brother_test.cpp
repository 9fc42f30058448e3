/*
 * Exercises the PEC, PES, PHB and PHC readers with files assembled in memory by the kit's
 * builders. The tests run from stitch records through palette threads and the PES header's own
 * thread list to designs held in segments, the merging of repeated colours and the chained offsets
 * of PHB and PHC. Expected threads are built as whole PatternThread values, so absent texts count
 * as well as colours. Cut input has two outcomes to keep apart: a cut stitch record merely ends
 * the design, while a cut block head or an offset past the end gives the FALLBACK error.
 */
#include "readers/brother.h"

#include <gtest/gtest.h>

#include "kit/brother.h"
#include "kit/bytes.h"
#include "kit/pattern_builder.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::command_letters;
using test::PatternBuilder;
using test::PecStitches;
using test::PesHeader;
using test::PesThread;

constexpr std::uint64_t kStitch = 0, kJump = 1, kTrim = 2, kEnd = 4, kChange = 5;

PatternThread palette(std::size_t row) {
  return thread_from_palette(brother_palette()[row], "Brother");
}

// Copies the optional texts as they are, so an absent brand stays absent and doesn't turn into an
// empty text; thread comparison tells the two apart.
PatternThread pes_thread(const PesThread& t) {
  PatternThread out = PatternThread::colored(t.rgb);
  out.catalog = t.catalog;
  out.description = t.description;
  out.brand = t.brand;
  out.chart = t.chart;
  return out;
}

std::vector<PatternThread> pes_threads(const std::vector<PesThread>& list) {
  std::vector<PatternThread> out;
  for (const PesThread& t : list)
    out.push_back(pes_thread(t));
  return out;
}

// Wraps raw stitch bytes in a complete PEC file with a single colour, so that a case can hold
// sequences the builder's own calls might not produce.
Result<StitchPattern> read_pec_bytes(std::initializer_list<std::uint8_t> stitch_bytes) {
  PecStitches s;
  s.raw(stitch_bytes);
  return read_machine_file(test::pec_file({1}, s), "pec");
}

// The third thread has no catalog, brand or chart, which makes the list tests also check that
// missing fields come through as missing.
const std::vector<PesThread> kFive = {
    {"1001", 0x112233, "Ruby", "Maker", "Chart A"},
    {"1002", 0x445566, "Sea", "Maker", "Chart A"},
    {std::nullopt, 0x778899, "Stone", std::nullopt, std::nullopt},
    {"1004", 0xAABBCC, "Mist", "Maker", "Chart B"},
    {"1005", 0xDDEEFF, "Snow", "Maker", "Chart B"},
};

// A coordinate below 0x80 is one byte holding seven signed bits, so 0x40 is -64. From 0x80 on it
// takes two bytes, with twelve signed bits of value and marks above them: 0x91, 0x23 is 0x123, or
// 291, with the jump mark 0x10. The mark 0x20 puts a trim at the old position and then jumps. Here
// y is not negated, and the expected positions are running totals.
TEST(PecStitches, RecordForms) {
  struct Case {
    std::initializer_list<std::uint8_t> bytes;
    std::vector<Stitch> stitches;
  } cases[] = {
      {{0x91, 0x23, 0x05}, {{291, 5, kJump}, {291, 5, kEnd}}},
      {{0x40, 0x7F}, {{-64, -1, kStitch}, {-64, -1, kEnd}}},
      {{0xA0, 0x10, 0x02}, {{0, 0, kTrim}, {16, 2, kJump}, {16, 2, kEnd}}},
      // Marks on the y bytes count as well; a jump mark wins over a trim mark.
      {{0x05, 0x90, 0x03}, {{5, 3, kJump}, {5, 3, kEnd}}},
      {{0x05, 0xA0, 0x03}, {{0, 0, kTrim}, {5, 3, kJump}, {5, 3, kEnd}}},
      {{0xB0, 0x01, 0x01}, {{1, 1, kJump}, {1, 1, kEnd}}},
      {{0x8F, 0xFF, 0x88, 0x00}, {{-1, -2048, kStitch}, {-1, -2048, kEnd}}},
      // 0xFF and 0xFE start long records unless they form the end or colour-change codes.
      {{0xFF, 0x01, 0x01}, {{-255, 1, kJump}, {-255, 1, kEnd}}},
      {{0x01, 0x01, 0xFE, 0xB0, 0x00, 0x02, 0x02},
       {{1, 1, kStitch}, {1, 1, kChange}, {3, 3, kStitch}, {3, 3, kEnd}}},
      {{0x01, 0x01, 0xFF, 0x00, 0x01, 0x01}, {{1, 1, kStitch}, {1, 1, kEnd}}},
      // A record cut off by the end of the data is dropped.
      {{0x01, 0x01, 0x91, 0x23}, {{1, 1, kStitch}, {1, 1, kEnd}}},
      {{0x01, 0x01, 0x10, 0x85}, {{1, 1, kStitch}, {1, 1, kEnd}}},
      {{0x01, 0x01, 0x10}, {{1, 1, kStitch}, {1, 1, kEnd}}},
  };
  // Each case expects a trailing end command at the last position, whether or not the bytes
  // contain the end code.
  for (const Case& c : cases) {
    auto p = read_pec_bytes(c.bytes);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->stitches, c.stitches) << command_letters(*p);
  }
}

TEST(PecBlock, PaletteThreads) {
  // Row 70 comes out as row 5, which is what 70 modulo 65 gives, while 64 is still a row of its
  // own. Both reds stay in the list because the design has no colour change that could become a
  // stop. Row 0 is a bare black without any texts.
  auto p = read_machine_file(test::pec_file({70, 5, 0, 64}, PecStitches().stitch(1, 1)), "pec");
  ASSERT_TRUE(p.ok()) << p.error();
  PatternThread red = PatternThread::colored(0xED171F);
  red.description = "Red";
  red.catalog = "5";
  red.brand = red.chart = "Brother";
  PatternThread applique = palette(64);
  EXPECT_EQ(applique.description, "Applique");
  EXPECT_EQ(applique.catalog, "64");
  EXPECT_EQ(p->threads,
            (std::vector<PatternThread>{red, red, PatternThread::colored(0), applique}));
}

TEST(PecBlock, ShortBlocks) {
  auto whole = test::pec_file({5}, PecStitches().stitch(1, 1));
  // Cut inside the head: before the colour count, and before the 24-bit number at 514.
  for (std::size_t size : {8u + 48u, 8u + 515u}) {
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + size);
    EXPECT_EQ(read_machine_file(cut, "pec").error(), "FALLBACK: the file ends early") << size;
  }
  // A complete head of 528 bytes with no stitch data behind it is a valid, empty design.
  std::vector<std::uint8_t> head(whole.begin(), whole.begin() + 8 + 528);
  auto p = read_machine_file(head, "pec");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "e");
}

// With enough threads in the header the palette rows are ignored: rows 5, 5 and 9 give the three
// listed threads, and five threads for three colours are all kept, including the two that no
// colour uses.
TEST(PesThreads, AListAtLeastAsLongAsTheColoursColoursTheBlock) {
  std::vector<PesThread> three(kFive.begin(), kFive.begin() + 3);
  auto p = read_machine_file(
      test::pes_file({.threads = three}, test::pec_block({5, 5, 9}, PecStitches().stitch(1, 1))),
      "pes");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->threads, pes_threads(three));

  p = read_machine_file(
      test::pes_file({.threads = kFive}, test::pec_block({5, 7, 9}, PecStitches().stitch(1, 1))),
      "pes");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->threads, pes_threads(kFive));
}

// Each new palette row takes the next listed thread, and a row seen before gets the same one
// again. Row 5 takes the first, 7 the second, 70 counts as row 5 and so repeats the first, and 9
// finds the list used up and falls back to the palette.
TEST(PesThreads, AShorterListIsSharedOutByPaletteRow) {
  std::vector<PesThread> two(kFive.begin(), kFive.begin() + 2);
  auto p = read_machine_file(
      test::pes_file({.threads = two}, test::pec_block({5, 7, 70, 9}, PecStitches().stitch(1, 1))),
      "pes");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->threads, (std::vector<PatternThread>{pes_thread(two[0]), pes_thread(two[1]),
                                                    pes_thread(two[0]), palette(9)}));
  EXPECT_EQ(palette(9).description, "Lilac");
}

// The five listed threads replace the block's two colours, so the result shows that the list was
// found in each of these header layouts.
TEST(PesHeader, EveryVersionWithAThreadList) {
  for (std::string magic : {"#PES0050", "#PES0055", "#PES0056", "#PES0060", "#PES0070", "#PES0080",
                            "#PES0090", "#PES0100"}) {
    auto p =
        read_machine_file(test::pes_file({.magic = magic, .threads = kFive},
                                         test::pec_block({1, 2}, PecStitches().stitch(1, 1).end())),
                          "pes");
    ASSERT_TRUE(p.ok()) << magic << ": " << p.error();
    EXPECT_EQ(p->threads, pes_threads(kFive)) << magic;
  }
}

// Each file is built with the same thread list, yet the result must be the palette rows 5 and 13.
// Failing to find the list is not an error: the PEC block alone is enough to read the design.
TEST(PesHeader, HeadersWithoutThreads) {
  auto block = test::pec_block({5, 13}, PecStitches().stitch(1, 1));
  std::vector<PatternThread> from_palette = {palette(5), palette(13)};
  struct Case {
    PesHeader header;
    std::string_view why;
  } cases[] = {
      {{.magic = "#PES0040", .threads = kFive}, "version 4 lists none"},
      {{.magic = "#PES0001", .threads = kFive}, "a version without a header"},
      {{.magic = "#PES0061", .threads = kFive}, "an unknown version"},
      {{.magic = "#PES0060", .counts = {1, 0, 0}, .threads = kFive}, "other objects first"},
      {{.magic = "#PES0100", .counts = {0, 0, 2}, .threads = kFive}, "other objects first"},
      {{.magic = "\xFF\xFE\x01\x02\x03\x04\x05\x06", .threads = kFive}, "a magic that isn't text"},
  };
  for (const Case& c : cases) {
    auto p = read_machine_file(test::pes_file(c.header, block), "pes");
    ASSERT_TRUE(p.ok()) << c.why << ": " << p.error();
    EXPECT_EQ(p->threads, from_palette) << c.why;
  }
  // A file that is a bare PEC is also accepted under the "pes" extension, and its colours come
  // from the palette.
  auto bare = read_machine_file(test::pec_file({5, 13}, PecStitches().stitch(1, 1)), "pes");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->threads, from_palette);
}

// Calls the header reader directly, since the file ends within the header and there is no PEC
// block to read. The border lies at six bytes past counts_at, where the three 16-bit counts are
// complete: before it the list is simply empty, after it a cut is an error.
TEST(PesHeader, CountsCutShort) {
  // The header of a version 5 file up to its three counts: 4 + five one-byte-long texts +
  // 24 + one text + 24 bytes.
  test::ByteBuilder b;
  b.fill(4);
  for (int i = 0; i < 6; ++i) {
    b.u8(1).text("x");
    if (i == 4) b.fill(24);
  }
  b.fill(24);
  const std::size_t counts_at = b.size();
  // Three zero counts of other objects, one thread, its catalog "C" with a length byte, then the
  // colour as red, green and blue. That makes 13 bytes, so the cut at 12 loses the last colour
  // byte.
  b.u16le(0).u16le(0).u16le(0).u16le(1).u8(1).text("C").bytes({1, 2, 3});

  auto read_cut = [&](std::size_t size) -> Result<std::vector<PatternThread>> {
    std::vector<std::uint8_t> cut(b.data().begin(), b.data().begin() + size);
    ByteCursor in(cut);
    std::vector<PatternThread> threads;
    TRY(read_pes_header_v5(in, threads, 5));
    return threads;
  };
  for (std::size_t size : {counts_at, counts_at + 1, counts_at + 2, counts_at + 4, counts_at + 5})
    EXPECT_TRUE(read_cut(size).value().empty()) << size - counts_at;
  for (std::size_t size : {counts_at + 6, counts_at + 7, counts_at + 10, counts_at + 12})
    EXPECT_EQ(read_cut(size).error(), "FALLBACK: the file ends early") << size - counts_at;
  auto whole = read_cut(b.size());
  ASSERT_TRUE(whole.ok());
  ASSERT_EQ(whole->size(), 1u);
  EXPECT_EQ((*whole)[0].color, 0x010203u);
  EXPECT_EQ((*whole)[0].catalog, "C");
  // The file ends inside the skipped bytes: the texts after them are empty, not absent.
  EXPECT_EQ((*whole)[0].description, "");
}

TEST(PesFile, ShortFilesAndOffsets) {
  // The magic takes eight bytes and the PEC offset the next four, so ten bytes end in the middle
  // of the offset.
  std::vector<std::uint8_t> ten = {'#', 'P', 'E', 'S', '0', '0', '5', '0', 0, 0};
  EXPECT_EQ(read_machine_file(ten, "pes").error(), "FALLBACK: the file ends early");
  std::vector<std::uint8_t> nine = {'#', 'P', 'E', 'C', '0', '0', '0', '1', 0};
  EXPECT_EQ(read_machine_file(nine, "pes").error(), "FALLBACK: the file ends early");

  auto file = test::pes_file({.magic = "#PES0001"}, test::pec_block({5}, PecStitches()));
  // Byte 11 is the highest byte of the little-endian offset, so the block would start about 2 GiB
  // into the file.
  file[11] = 0x7F;  // the block would lie past the end
  EXPECT_EQ(read_machine_file(file, "pes").error(), "FALLBACK: the file ends early");

  auto listed = test::pes_file({.threads = kFive}, test::pec_block({5}, PecStitches()));
  std::vector<std::uint8_t> cut(listed.begin(), listed.begin() + 120);
  EXPECT_EQ(read_machine_file(cut, "pes").error(), "FALLBACK: the file ends early");
}

// A PES whose PEC offset leads into its own header has no PEC block: the design is in its
// segments, each colour a thread of the palette, a change of colour a colour change.
TEST(PesSegments, AFileWithoutAPecBlockIsReadFromItsSegments) {
  const std::vector<test::PesSegment> segments = {
      {.kind = 1, .color = 20, .positions = {{25, -300}, {18, -310}}},
      {.kind = 0, .color = 20, .positions = {{18, -310}, {30, -305}, {-4, 7}}},
      {.kind = 1, .color = 20, .positions = {{40, 40}}},
      {.kind = 0, .color = 70, .positions = {{41, 42}, {50, 60}}},
  };
  // Both offsets point inside the first twelve bytes, which hold the magic and the offset itself,
  // so neither can be the start of a block.
  for (std::uint32_t pec_at : {0u, 11u}) {
    SCOPED_TRACE(pec_at);
    auto p = read_machine_file(test::pes_segments_file(segments, pec_at), "pes");
    ASSERT_TRUE(p.ok()) << p.error();
    // Kind 1 segments become jumps and kind 0 segments stitches, and positions are absolute rather
    // than added up. The change of colour is placed at the last position reached, (40, 40), before
    // the first point of the segment with the new colour. Row 70 again gives row 5.
    const std::vector<Stitch> expected = {
        {25, -300, kJump}, {18, -310, kJump}, {18, -310, kStitch}, {30, -305, kStitch},
        {-4, 7, kStitch},  {40, 40, kJump},   {40, 40, kChange},   {41, 42, kStitch},
        {50, 60, kStitch}, {50, 60, kEnd},
    };
    EXPECT_EQ(p->stitches, expected);
    EXPECT_EQ(p->threads, (std::vector<PatternThread>{palette(20), palette(5)}));
  }
  // A colour again after another is a change back; the same thread twice becomes a stop.
  auto again =
      read_machine_file(test::pes_segments_file({{.color = 5, .positions = {{0, 0}, {9, 9}}},
                                                 {.color = 70, .positions = {{10, 10}}},
                                                 {.color = 20, .positions = {{20, 20}}}}),
                        "pes");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(command_letters(*again), "sspscse");
  EXPECT_EQ(again->threads, (std::vector<PatternThread>{palette(5), palette(20)}));

  // What follows the last segment without the join is not part of the design.
  auto file = test::pes_segments_file(segments);
  const std::size_t length = file.size();
  // These bytes would be another segment of colour 20, but the 0x03, 0x80 that joins segments is
  // missing in front of them. The same file without them must give the same stitches.
  file.insert(file.end(), {0x00, 0x80, 0x00, 0x00, 0x14, 0x00, 0x09, 0x00});
  auto followed = read_machine_file(file, "pes");
  ASSERT_TRUE(followed.ok()) << followed.error();
  file.resize(length);
  EXPECT_EQ(followed->stitches, read_machine_file(file, "pes")->stitches);
}

TEST(PesSegments, SegmentsThatDontHoldTogetherAreRefused) {
  const auto file = test::pes_segments_file(
      {{.kind = 1, .positions = {{0, 0}}}, {.positions = {{5, 5}, {9, 9}, {12, 3}}}});
  // Applies one change to a fresh copy, so the cases don't build on each other's damage.
  auto with = [&](auto change) {
    std::vector<std::uint8_t> bytes = file;
    change(bytes);
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"a count past the end", with([](auto& b) { b.pop_back(); })},
      {"a segment cut inside its count", with([](auto& b) {
         // Here the join is present, so a further segment is promised, but just one of the two
         // bytes of its count follows. That is an error, unlike trailing bytes without a join.
         b.insert(b.end(), {0x03, 0x80, 0, 0, 20, 0, 1});
       })},
      {"a join cut short", with([](auto& b) { b.push_back(0x03); })},
      {"no segments at all", with([](auto& b) { b.resize(105); })},
      {"no block of segments", with([](auto& b) { b[100] = 'X'; })},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_machine_file(c.bytes, "pes").error(), "FALLBACK: the file ends early") << c.what;
}

// When a thread equals the one before it, the colour change between them turns into a stop and the
// repeat is removed from the list. This keeps the remaining changes lined up with the remaining
// threads.
TEST(DuplicateColors, RepeatsBecomeStops) {
  PatternThread a = PatternThread::colored(0xAA), b = PatternThread::colored(0xBB);
  // Differs from a in the top eight bits alone, which don't take part in the comparison.
  PatternThread a_high = PatternThread::colored(0xFF0000AA);
  PatternThread a_named = a, a_unnamed_empty = a;
  // Despite its name this thread has no description at all, while the other has an empty one. The
  // two are not equal, so the change between them survives.
  a_named.description = std::nullopt;
  a_unnamed_empty.description = "";
  struct Case {
    std::string_view why;
    StitchPattern pattern;
    std::string letters;
    std::vector<PatternThread> threads;
  } cases[] = {
      {"a repeat",
       PatternBuilder().thread(a).thread(a).stitch(1, 0).color_change().stitch(1, 0),
       "sps",
       {a}},
      {"only colour bits count",
       PatternBuilder().thread(a).thread(a_high).stitch(1, 0).color_change().stitch(1, 0),
       "sps",
       {a}},
      {"absent is not empty",
       PatternBuilder()
           .thread(a_named)
           .thread(a_unnamed_empty)
           .stitch(1, 0)
           .color_change()
           .stitch(1, 0),
       "scs",
       {a_named, a_unnamed_empty}},
      {"the last of several changes",
       PatternBuilder().thread(a).thread(a).stitch(1, 0).color_change().needle_set(3).stitch(1, 0),
       "scps",
       {a}},
      {"repeats in a row",
       PatternBuilder()
           .thread(a)
           .thread(a)
           .thread(a)
           .thread(b)
           .stitch(1, 0)
           .color_change()
           .stitch(1, 0)
           .color_change()
           .stitch(1, 0)
           .color_change()
           .stitch(1, 0),
       "spspscs",
       {a, b}},
      {"no change before the stitch",
       PatternBuilder().thread(a).thread(a).stitch(1, 0).stitch(1, 0),
       "ss",
       {a, a}},
      {"past the threads: the rest stays",
       PatternBuilder()
           .thread(a)
           .thread(a)
           .stitch(1, 0)
           .color_change()
           .stitch(1, 0)
           .color_change()
           .stitch(1, 0)
           .color_change()
           .stitch(1, 0),
       "spscscs",
       {a}},
  };
  // The loop variable is not const because the function edits the pattern in place. Of several
  // changes before a stitch just the last becomes the stop, so a colour change followed by a
  // needle set gives "cp". Where no change exists to convert, the repeated thread stays in the
  // list.
  for (Case& c : cases) {
    duplicate_colors_as_stops(c.pattern);
    EXPECT_EQ(command_letters(c.pattern), c.letters) << c.why;
    EXPECT_EQ(c.pattern.threads, c.threads) << c.why;
  }
}

// There are 20001 threads and 20000 changes. The first change goes from colour 1 to colour 2 and
// stays; the other 19999 lie between equal threads and become stops, which leaves two threads.
TEST(DuplicateColors, ManyRepeatsAreRemovedOnce) {
  PatternBuilder b;
  b.thread(PatternThread::colored(1));
  for (int i = 0; i < 20000; ++i)
    b.thread(PatternThread::colored(2));
  b.stitch(1, 0);
  for (int i = 0; i < 20000; ++i)
    b.color_change().stitch(1, 0);
  StitchPattern p = b;
  duplicate_colors_as_stops(p);
  ASSERT_EQ(p.threads.size(), 2u);
  std::string letters = command_letters(p);
  EXPECT_EQ(letters.substr(0, 5), "scsps");
  EXPECT_EQ(std::count(letters.begin(), letters.end(), 'p'), 19999);
}

// Shows that the readers apply the merging themselves: the file has a real colour change, yet the
// pattern comes back with a stop and one thread.
TEST(BrotherFiles, RepeatedPaletteRowsBecomeStops) {
  auto p = read_machine_file(
      test::pec_file({5, 5}, PecStitches().stitch(1, 1).color_change().stitch(1, 1).end()), "pec");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "spse");
  EXPECT_EQ(p->threads, (std::vector<PatternThread>{palette(5)}));
}

// Rows 5 and 70 are the same thread, so the colour change appears as command 3, a stop, at (3, 4).
// Row 13 stays in the list although no stitch reaches it.
TEST(PhbFile, ColoursAndOffsetChain) {
  auto file = test::phb_file({5, 70, 13}, PecStitches().stitch(3, 4).color_change().stitch(1, 1));
  auto p = read_machine_file(file, "phb");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->stitches,
            (std::vector<Stitch>{{3, 4, kStitch}, {3, 4, 3}, {4, 5, kStitch}, {4, 5, kEnd}}));
  EXPECT_EQ(p->threads, (std::vector<PatternThread>{palette(5), palette(13)}));

  // The colour count occupies bytes 113 and 114, so a file of 114 bytes holds half of it.
  EXPECT_EQ(read_machine_file(std::vector<std::uint8_t>(114), "phb").error(),
            "FALLBACK: the file ends early");
  auto many = file;
  many[113] = many[114] = 0xFF;  // more colours than the file holds
  EXPECT_EQ(read_machine_file(many, "phb").error(), "FALLBACK: the file ends early");
  // Offsets near 4 GiB lead past the end rather than wrapping round into the file: a at 84,
  // b at a + 82 = 145, c at a + b + 84 = 157.
  for (std::size_t pos : {84u, 145u, 157u}) {
    auto far = file;
    far[pos] = far[pos + 1] = far[pos + 2] = far[pos + 3] = 0xFF;
    EXPECT_EQ(read_machine_file(far, "phb").error(), "FALLBACK: the file ends early") << pos;
  }
}

// The jump of 100 is added to -3 and lands at 97. Rows 20 and 29 differ, and with no colour change
// in the stitches both threads are simply listed.
TEST(PhcFile, ColoursAndOffsetChain) {
  auto file = test::phc_file({20, 29}, PecStitches().stitch(-3, 4).jump(100, 0).stitch(1, 1));
  auto p = read_machine_file(file, "phc");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->stitches, (std::vector<Stitch>{
                             {-3, 4, kStitch}, {97, 4, kJump}, {98, 5, kStitch}, {98, 5, kEnd}}));
  EXPECT_EQ(p->threads, (std::vector<PatternThread>{palette(20), palette(29)}));

  EXPECT_EQ(read_machine_file(std::vector<std::uint8_t>(78), "phc").error(),
            "FALLBACK: the file ends early");
  // A colour list cut short: its threads, and no stitches at all.
  std::vector<std::uint8_t> cut(file.begin(), file.begin() + 80);
  p = read_machine_file(cut, "phc");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->threads, (std::vector<PatternThread>{palette(20)}));
  EXPECT_TRUE(p->stitches.empty());
  // The skip after t, with t near 4 GiB, leads past the end.
  auto far = file;
  // The second term steps over the two colour rows, so this sum holds just for a file with two
  // colours.
  const std::size_t t_at = 79 + 2 + 5 + 2 + 3;
  far[t_at] = far[t_at + 1] = far[t_at + 2] = far[t_at + 3] = 0xFF;
  EXPECT_EQ(read_machine_file(far, "phc").error(), "FALLBACK: the file ends early");
}

}  // namespace
}  // namespace skein
