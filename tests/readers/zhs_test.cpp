/*
 * Checks the ZHS reader on files put together byte by byte. The header holds the offset of the
 * stitches at 15 and that of the thread block at 19. The thread block is a colour count, three
 * bytes for each colour, a length and one text with the names, which are handed to the colours in
 * order. Stitch records are three bytes, a kind and an interleaved displacement; displacements add
 * up until a record makes a command, and y is negated.
 */
#include "readers/zhs.h"

#include <gtest/gtest.h>

#include "kit/bytes.h"
#include "kit/pattern_builder.h"
#include "kit/zhs.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::ByteBuilder;
using test::command_letters;
using test::zhs_file;
using test::zhs_record;

// Plain numbers for the command field of a Stitch; they have to stay in step with the codes the
// reader stores.
constexpr std::uint64_t kStitch = 0, kJump = 1, kEnd = 4, kColorChange = 5;

Result<StitchPattern> read_zhs_bytes(const std::vector<std::uint8_t>& bytes) {
  return read_machine_file(bytes, "zhs");
}

std::vector<std::uint8_t> records(std::initializer_list<std::vector<std::uint8_t>> list) {
  std::vector<std::uint8_t> out;
  for (const auto& r : list)
    out.insert(out.end(), r.begin(), r.end());
  return out;
}

using Texts = std::optional<std::string>;
// A nullopt means the thread has no such text, which is not the same as an empty one. The brand is
// left as colored() sets it.
PatternThread named(std::uint32_t rgb, Texts chart, Texts description, Texts catalog) {
  PatternThread t = PatternThread::colored(rgb);
  t.chart = std::move(chart);
  t.description = std::move(description);
  t.catalog = std::move(catalog);
  return t;
}

// The text splits at "&$" into one piece per thread, and what stands before the first "&$" is
// dropped. Each piece splits at "&#" into chart, description and catalog, and an empty field gives
// no text. The catalog loses its last two characters, so "1234ab" becomes "1234". Characters are
// counted, not bytes: the accented case has four characters in seven bytes and keeps two
// characters.
TEST(Zhs, ThreadNames) {
  const auto none = std::nullopt;
  struct Case {
    std::string names;
    PatternThread first, second;
  } cases[] = {
      {"x&$A&#Red&#1234ab", named(0xFF0000, "A", "Red", "1234"), named(0x00FF00, none, none, none)},
      // Field 2 needs more than three characters; two of them are never part of the number.
      {"x&$&#&#12", named(0xFF0000, none, none, none), named(0x00FF00, none, none, none)},
      {"x&$A&#B&#123", named(0xFF0000, "A", "B", none), named(0x00FF00, none, none, none)},
      {"x&$A&#B&#1234", named(0xFF0000, "A", "B", "12"), named(0x00FF00, none, none, none)},
      {"x&$A&#B&#\u00e41\u00e9\u00e8", named(0xFF0000, "A", "B", "\u00e41"),
       named(0x00FF00, none, none, none)},
      {"x&$A&$&#Blue&#56789zz&#extra", named(0xFF0000, "A", none, none),
       named(0x00FF00, none, "Blue", "56789")},
      // More pieces than threads: the rest are dropped. Fewer: the rest keep no texts.
      {"&$A&$B&$C", named(0xFF0000, "A", none, none), named(0x00FF00, "B", none, none)},
      {"A&#B&#CCCCC", named(0xFF0000, none, none, none), named(0x00FF00, none, none, none)},
      {"", named(0xFF0000, none, none, none), named(0x00FF00, none, none, none)},
  };
  for (const Case& c : cases) {
    auto p = read_zhs_bytes(zhs_file({0xFF0000, 0x00FF00}, c.names, {}));
    ASSERT_TRUE(p.ok()) << c.names << ": " << p.error();
    std::vector<PatternThread> expected = {c.first, c.second};
    EXPECT_EQ(p->threads, expected) << c.names;
  }
}

// 0xC3 opens a two-byte sequence, and "(" can't continue it. The whole file is refused, not just
// the name.
TEST(Zhs, NamesThatArentUtf8AreRefused) {
  EXPECT_EQ(read_zhs_bytes(zhs_file({0xFF0000}, "x&$\xC3(", {})).error(),
            "FALLBACK: ZHS thread names that aren't UTF-8");
}

TEST(Zhs, ThreadBlockCutShort) {
  // Two colours declared, one and a third there: the second is black; the length is missing,
  // so there are no names.
  auto bytes = ByteBuilder().pad_to(15).u32le(0).u32le(23).u8(2).bytes({1, 2, 3, 4}).take();
  // The bytes 1, 2, 3 make the first colour. The single 4 left over isn't used for the second.
  auto p = read_zhs_bytes(bytes);
  ASSERT_TRUE(p.ok()) << p.error();
  std::vector<PatternThread> threads = {PatternThread::colored(0x010203),
                                        PatternThread::colored(0)};
  EXPECT_EQ(p->threads, threads);
  // A names text shorter than its length is read as far as it goes.
  auto names = ByteBuilder().pad_to(15).u32le(0).u32le(23).u8(1).u24be(7).u16le(50).text("x&$C");
  p = read_zhs_bytes(names.take());
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->threads[0].chart, "C");
}

TEST(Zhs, ShortFiles) {
  // The two offsets end at byte 23, so 22 bytes are one too few.
  EXPECT_EQ(read_zhs_bytes(std::vector<std::uint8_t>(22)).error(), "FALLBACK: the file ends early");
  // The thread block lies at the end: no colour count.
  auto bytes = ByteBuilder().pad_to(15).u32le(0).u32le(23).take();
  EXPECT_EQ(read_zhs_bytes(bytes).error(), "FALLBACK: the file ends early");
}

TEST(Zhs, InterleavedSteps) {
  // v = 0x3F, w = 0 gives the steps 21 and 42.
  auto p = read_zhs_bytes(zhs_file({}, "", {0x02, 0x3F, 0x00}));
  ASSERT_TRUE(p.ok());
  // 21 and 42 are the alternate bits of 0x3F, 1 + 4 + 16 and 2 + 8 + 32, so mixing up x and y
  // would show.
  EXPECT_EQ(p->stitches.front(), (Stitch{21, -42, kStitch}));
  struct Case {
    std::int8_t step;
    // From 63 on, a step counts one more, away from zero: 62 stays 62, 63 becomes 64 and -128
    // becomes -129. The results no longer fit the step's own type.
    double counts;
  } cases[] = {{62, 62}, {63, 64}, {127, 128}, {-62, -62}, {-63, -64}, {-128, -129}, {0, 0}};
  for (const Case& c : cases) {
    p = read_zhs_bytes(zhs_file({}, "", zhs_record(0x01, c.step, c.step)));
    ASSERT_TRUE(p.ok());
    // For step 0 the expected y is -0.0, which compares equal to 0.
    EXPECT_EQ(p->stitches.front(), (Stitch{c.counts, -c.counts, kJump})) << int(c.step);
  }
}

TEST(Zhs, RecordKinds) {
  auto p = read_zhs_bytes(
      zhs_file({}, "",
               records({zhs_record(0x02, 10, 10),
                        zhs_record(0x10, 50, 50),  // skipped entirely: no displacement
                        zhs_record(0x08, 1, 2),    // carried into the next stitch
                        zhs_record(0x00, 1, 2), zhs_record(0x03, 1, 2), zhs_record(0x20, 1, 1),
                        zhs_record(0x40, 1, 1), zhs_record(0x02, 0, 0),
                        zhs_record(0x04, 30, 30),  // the change drops its displacement
                        zhs_record(0x02, 1, 1), zhs_record(0x80, 0, 0), zhs_record(0x02, 1, 1)})));
  ASSERT_TRUE(p.ok()) << p.error();
  // The second stitch has a step of 0, 0 itself but collects the five records before it: x is 10 +
  // 1 + 1 + 1 + 1 + 1 = 15 and y is -10 - 2 - 2 - 2 - 1 - 1 = -18. The 0x80 record ends the
  // pattern at (16, -19), so the record behind it isn't read.
  std::vector<Stitch> expected = {{10, -10, kStitch},
                                  {15, -18, kStitch},
                                  {15, -18, kColorChange},
                                  {16, -19, kStitch},
                                  {16, -19, kEnd}};
  EXPECT_EQ(p->stitches, expected);
}

TEST(Zhs, StitchOffsetPastTheEnd) {
  auto bytes = zhs_file({0x123456}, "", records({zhs_record(0x02, 1, 1)}));
  // Byte 18 is the highest byte of the little-endian stitch offset, which now points far behind
  // the file. The thread block has its own offset and is still read.
  bytes[18] = 0x7F;
  auto p = read_zhs_bytes(bytes);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "e");
  EXPECT_EQ(p->threads.size(), 1u);
}

}  // namespace
}  // namespace skein
