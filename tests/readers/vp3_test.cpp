#include "readers/vp3.h"

#include <gtest/gtest.h>

#include "kit/pattern_builder.h"
#include "kit/vp3.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::command_letters;
using test::vp3_block;
using test::vp3_file;
using test::Vp3Block;
using test::Vp3Stitches;

Result<StitchPattern> read_vp3_bytes(const std::vector<std::uint8_t>& bytes) {
  return read_machine_file(bytes, "vp3");
}

constexpr auto kJump = command_code(StitchCommand::Jump);

TEST(Vp3, BlocksStartAroundTheCentre) {
  Vp3Block first;
  first.start_x = 500;
  first.start_y = 300;
  first.colors = {0x112233, 0x445566, 0xFF0000};
  first.catalog = "1234";
  first.description = "Red";
  first.brand = "Robison-Anton";
  first.stitches.stitch(2, 3).long_stitch(256, -200).trim().raw({0x80, 0x05});
  Vp3Block second;
  second.start_x = -1000;  // on the centre's x: no jump, the block goes on where it is
  second.start_y = 700;
  second.colors = {};
  second.stitches.stitch(1, 1);
  auto p = read_vp3_bytes(vp3_file(1000, 2000, {first, second}));
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "jsstcse");
  EXPECT_EQ(p->stitches[0], (Stitch{15, -23, kJump}));
  EXPECT_EQ(p->stitches[1], (Stitch{17, -20, 0}));
  EXPECT_EQ(p->stitches[2], (Stitch{273, -220, 0}));
  EXPECT_EQ(p->stitches[5], (Stitch{274, -219, 0}));
  ASSERT_EQ(p->threads.size(), 2u);
  PatternThread red = PatternThread::colored(0xFF0000);
  red.catalog = "1234";
  red.description = "Red";
  red.brand = "Robison-Anton";
  EXPECT_EQ(p->threads[0], red);
  PatternThread black = PatternThread::colored(0);
  black.catalog = black.description = black.brand = "";
  EXPECT_EQ(p->threads[1], black);
}

TEST(Vp3, StartsAreHundredthsInFloatingPoint) {
  // With whole-number division both would be 0 and no jump would be made.
  Vp3Block b;
  b.start_x = 30;
  b.start_y = -30;
  b.stitches.stitch(1, 0);
  auto p = read_vp3_bytes(vp3_file(50, 50, {b}));
  ASSERT_TRUE(p.ok()) << p.error();
  ASSERT_EQ(command_letters(*p), "jse");
  EXPECT_DOUBLE_EQ(p->stitches[0].x, 0.8);
  EXPECT_DOUBLE_EQ(p->stitches[0].y, -0.2);
  b.start_x = -50;  // exactly 0 on x
  p = read_vp3_bytes(vp3_file(50, 50, {b}));
  EXPECT_EQ(command_letters(*p), "se");
}

TEST(Vp3, LongStitchesAndTheirCutShortForm) {
  Vp3Block b;
  b.stitches.raw({0x80, 0x01, 0x01, 0x00, 0xFF, 0x38, 0x00, 0x00});
  auto p = read_vp3_bytes(vp3_file(0, 0, {b}));
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "se");
  EXPECT_EQ(p->stitches[0], (Stitch{256, -200, 0}));
  b.stitches = Vp3Stitches().stitch(1, 1).raw({0x80, 0x01, 0x01, 0x00});
  EXPECT_EQ(read_vp3_bytes(vp3_file(0, 0, {b})).error(),
            "FALLBACK: VP3 stitch bytes cut short (IndexError)");
  // An odd byte at the end of a block is left alone.
  b.stitches = Vp3Stitches().stitch(1, 1).raw({0x05});
  EXPECT_EQ(command_letters(read_vp3_bytes(vp3_file(0, 0, {b})).value()), "se");
}

TEST(Vp3, BlockLengthsThatMissTheirBytes) {
  Vp3Block b;
  b.stitches.stitch(1, 2).stitch(3, 4);
  auto file = vp3_file(0, 0, {b});
  const std::size_t length_at = file.size() - vp3_block(b).size() + 3;
  // A length that ends before the stitch bytes, or after the file, takes what is there.
  for (std::uint32_t length : {0u, 5u, 100000u}) {
    for (int k = 0; k < 4; ++k)
      file[length_at + k] = static_cast<std::uint8_t>(length >> (24 - 8 * k));
    auto p = read_vp3_bytes(file);
    ASSERT_TRUE(p.ok()) << length << ": " << p.error();
    EXPECT_EQ(command_letters(*p), "sse") << length;
  }
}

TEST(Vp3, CutOffFiles) {
  Vp3Block b;
  b.start_x = 100;
  b.start_y = 100;
  b.colors = {0xFF0000, 0x00FF00};
  auto file = vp3_file(0, 0, {b});
  // Ending inside the second colour entry: a thread without colour and with empty texts.
  const std::size_t entries_at = file.size() - vp3_block(b).size() + 3 + 4 + 10;
  std::vector<std::uint8_t> cut(file.begin(), file.begin() + entries_at + 6 + 2);
  auto p = read_vp3_bytes(cut);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "je");
  PatternThread none;
  none.catalog = none.description = none.brand = "";
  EXPECT_EQ(p->threads, std::vector<PatternThread>{none});
  // The header, the block count and the block's own numbers must be there.
  const std::size_t block_at = file.size() - vp3_block(b).size();
  for (std::size_t size :
       std::vector<std::size_t>{0, 10, 80, block_at - 1, block_at + 5, entries_at - 2}) {
    std::vector<std::uint8_t> short_file(file.begin(),
                                         file.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(read_vp3_bytes(short_file).error(), "FALLBACK: the file ends early") << size;
  }
  // No blocks: only the end.
  EXPECT_EQ(command_letters(read_vp3_bytes(vp3_file(0, 0, {})).value()), "e");
}

}  // namespace
}  // namespace skein
