// Every extension routes to its own reader: a minimal file of each reads into stitches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/src/machfile/dispatch.h"
#include "kit/bytes.h"
#include "kit/jpx.h"
#include "kit/pcs.h"
#include "kit/zhs.h"
#include "src/design.h"

namespace skein {
namespace {

using test::ByteBuilder;

bool has_stitch(const StitchPattern& p) {
  return std::any_of(p.stitches.begin(), p.stitches.end(),
                     [](const Stitch& s) { return s.code() == StitchCommand::Stitch; });
}

TEST(AllFormats, MitToGcodeRoutesReachTheirReaders) {
  std::string gcode = "G1 X1 Y1\n";
  struct Case {
    std::string_view extension;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"mit", {0x25, 0x03}},
      {"pcd", test::pcs_file({0x102030}, {test::pc_stitch(3, 3)})},
      {"pcq", test::pcs_file({0x102030}, {test::pc_stitch(3, 3)})},
      {"pcs", test::pcs_file({0x102030}, {test::pc_stitch(3, 3)})},
      {"pcm", test::pcm_file({4}, {test::pc_stitch(3, 3)})},
      // No colour entries, so nothing is made up.
      {"jpx", test::jpx_file(0, {5, 0})},
      {"stc", ByteBuilder().fill(40).bytes({5, 3, 1}).take()},
      {"new", ByteBuilder().fill(2).bytes({5, 3, 0}).take()},
      {"zhs", test::zhs_file({0x102030}, "", test::zhs_record(0x02, 5, 3))},
      {"zxy", {0, 0, 0, 0, 5, 3}},
      {"gcode", std::vector<std::uint8_t>(gcode.begin(), gcode.end())},
  };
  for (const Case& c : cases) {
    auto p = read_machine_file(c.file, c.extension);
    ASSERT_TRUE(p.ok()) << c.extension << ": " << p.error();
    EXPECT_TRUE(has_stitch(*p)) << c.extension;
  }

  // With colour entries the dispatcher refuses a JPX file, which build_design still reads.
  auto jpx = test::jpx_file(2, test::jpx_row(12));
  EXPECT_EQ(read_machine_file(jpx, "jpx").error(), "FALLBACK: JPX colors are made up at random");
  auto design = build_design(jpx, "jpx");
  ASSERT_TRUE(design.ok());
  EXPECT_EQ(design->stitches, 12u);
}

}  // namespace
}  // namespace skein
