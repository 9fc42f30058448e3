/*
 * Gives read_machine_file a small file for each of hus, vp3, xxx, sew and shv, all holding the
 * moves 10, 0 and 0, 10, and expects two stitches and an end.
 */
#include <gtest/gtest.h>

#include "engine/src/machfile/dispatch.h"
#include "kit/hus.h"
#include "kit/pattern_builder.h"
#include "kit/vp3.h"
#include "kit/xxx_sew_shv.h"

namespace skein {
namespace {

TEST(AllFormats, HusAndVikingRoutesReachTheirReaders) {
  test::Vp3Block block;
  block.stitches.stitch(10, 0).stitch(0, 10);
  struct Case {
    std::string_view extension;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"hus", test::hus_file_of({1}, {{0x80, 10, 0}, {0x80, 0, 10}})},
      {"vp3", test::vp3_file(0, 0, {block})},
      {"xxx", test::xxx_file({10, 0, 0, 10}, {0xFF0000})},
      {"sew", test::sew_file({1}, {10, 0, 0, 10})},
      {"shv", test::shv_file({{2, 1}}, {10, 0, 0, 10})},
  };
  for (const Case& c : cases) {
    auto p = read_machine_file(c.file, c.extension);
    ASSERT_TRUE(p.ok()) << c.extension << ": " << p.error();
    // The whole command sequence is compared, so a stray jump or colour change fails too.
    EXPECT_EQ(test::command_letters(*p), "sse") << c.extension;
  }
}

}  // namespace
}  // namespace skein
