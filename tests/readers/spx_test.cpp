/*
 * Feeds built records to the spx reader and checks the running position. Each record adds a to x
 * and takes d + g away from y, and the reader adds no end command of its own. Truncation is the
 * delicate part: some cuts still give the stitch, while others fail the read.
 */
#include "readers/spx.h"

#include <gtest/gtest.h>

#include "kit/pattern_builder.h"
#include "kit/record_files.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::ByteBuilder;
using test::command_letters;
using test::spx_record;

std::vector<std::uint8_t> spx_file(std::initializer_list<std::array<int, 3>> records) {
  ByteBuilder b;
  b.fill(286);
  for (auto [d, a, g] : records)
    spx_record(b, static_cast<std::int16_t>(d), static_cast<std::int16_t>(a),
               static_cast<std::int8_t>(g));
  return b.take();
}

TEST(Spx, EachRecordIsAStitchAndNoEndIsAdded) {
  // d + g is 10 - 1 = 9, so y becomes -9; then -300 + 100 = -200 brings it to 191.
  auto p = read_machine_file(spx_file({{10, 3, -1}, {-300, -1000, 100}}), "spx");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "ss");
  EXPECT_EQ(p->stitches[0], (Stitch{3, -9, 0}));
  EXPECT_EQ(p->stitches[1], (Stitch{-997, 191, 0}));
}

TEST(Spx, TheLastRecordMayLoseOnlyItsUnusedTail) {
  for (std::size_t tail : {0u, 1u, 7u, 8u}) {
    auto file = spx_file({{1, 1, 0}});
    file.resize(286 + 9 + tail, 0x11);
    auto p = read_machine_file(file, "spx");
    ASSERT_TRUE(p.ok()) << tail;
    EXPECT_EQ(command_letters(*p), "s") << tail;
  }
  for (std::size_t tail : {2u, 3u, 4u, 5u, 6u}) {
    auto file = spx_file({{1, 1, 0}});
    file.resize(286 + 9 + tail, 0x11);
    EXPECT_EQ(read_machine_file(file, "spx").error(), "FALLBACK: the file ends early") << tail;
  }
  EXPECT_EQ(command_letters(*read_machine_file(std::vector<std::uint8_t>(100), "spx")), "");
}

TEST(Spx, MovesOnFromWhereTheCursorStands) {
  ByteBuilder b;
  b.fill(10);
  auto file = spx_file({{1, 2, 0}});
  b.bytes(file);
  ByteCursor in(b);
  // The 286 header bytes are counted from the cursor, not from the start of the buffer: with pos
  // at 10 the record is found at 296.
  in.pos = 10;
  StitchPattern p;
  ASSERT_TRUE(read_spx(in, p).ok());
  ASSERT_EQ(p.stitches.size(), 1u);
  EXPECT_EQ(p.stitches[0], (Stitch{2, -1, 0}));
}

}  // namespace
}  // namespace skein
