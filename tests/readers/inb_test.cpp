#include "readers/inb.h"

#include <gtest/gtest.h>

#include "kit/pattern_builder.h"
#include "kit/record_files.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::command_letters;
using test::records_at;

TEST(Inb, RecordsFrom8192WithSignsInTheControl) {
  auto file = records_at(8192, {3, 4, 0x60,    // stitch (-3, 4)
                                3, 4, 0x01,    // colour change that moves (3, -4)
                                200, 1, 0x22,  // jump (200, 1)
                                1, 1, 0x90,    // only the low four bits choose: stitch (1, -1)
                                0, 0, 0x03,    // the end
                                1, 1, 0x00});
  file[0] = 0x01;  // the header is not read
  auto p = read_machine_file(file, "inb");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(command_letters(*p), "scjse");
  EXPECT_EQ(p->stitches[0], (Stitch{-3, 4, 0}));
  EXPECT_EQ(p->stitches[1], (Stitch{0, 0, 5}));
  EXPECT_EQ(p->stitches[2], (Stitch{200, 1, 1}));
  EXPECT_EQ(p->stitches[3], (Stitch{201, 0, 0}));
}

TEST(Inb, AFileEndingBeforeItsStitchesHasOnlyTheEnd) {
  EXPECT_EQ(command_letters(*read_machine_file(std::vector<std::uint8_t>(8193), "inb")), "e");
}

}  // namespace
}  // namespace skein
