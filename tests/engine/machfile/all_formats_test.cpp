// Every extension routes to its own reader: a minimal file of each reads into stitches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/src/machfile/dispatch.h"
#include "kit/brother.h"
#include "kit/bytes.h"
#include "kit/jpx.h"
#include "kit/pcs.h"
#include "kit/tajima.h"
#include "kit/zhs.h"
#include "src/design.h"

namespace skein {
namespace {

using test::ByteBuilder;

// True when at least one entry is a real stitch; jumps, colour changes and the end don't count.
bool has_stitch(const StitchPattern& p) {
  return std::any_of(p.stitches.begin(), p.stitches.end(),
                     [](const Stitch& s) { return s.code() == StitchCommand::Stitch; });
}

// These formats are only asked for some stitch, not a number of them, so a route that ends in a
// reader of another layout is caught by an error or by a pattern without stitches.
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
  // The extension alone names the format here: pcd, pcq and pcs are given the very same bytes and
  // each must be accepted.
  for (const Case& c : cases) {
    auto p = read_machine_file(c.file, c.extension);
    ASSERT_TRUE(p.ok()) << c.extension << ": " << p.error();
    EXPECT_TRUE(has_stitch(*p)) << c.extension;
  }

  // With colour entries the dispatcher refuses a JPX file, which build_design still reads.
  auto jpx = test::jpx_file(2, test::jpx_row(12));
  // The exact text is compared, so rewording the dispatcher's message breaks this test. The same
  // bytes go to build_design next, which must find the 12 stitches that jpx_row(12) asks for.
  EXPECT_EQ(read_machine_file(jpx, "jpx").error(), "FALLBACK: JPX colors are made up at random");
  auto design = build_design(jpx, "jpx");
  ASSERT_TRUE(design.ok());
  EXPECT_EQ(design->stitches, 12u);
}

// Two stitches are written in each encoding and wrapped as each extension wants them. The dst
// records serve dst, exy and tap, and one PEC stitch run serves pes, pec, phb and phc, so mostly
// the wrapping differs between routes.
TEST(AllFormats, TajimaAndBrotherRoutesReachTheirReaders) {
  const auto dst = test::DstRecords().stitch(10, 10).stitch(10, 0).bytes();
  const auto dst_header = test::dst_header("TC:#FF0000,Red,1\r");
  // Two records of three bytes each: the zero command byte comes last in fxy and first in dsb.
  const std::vector<std::uint8_t> fxy = {10, 10, 0x00, 0, 10, 0x00};
  const std::vector<std::uint8_t> dsb = {0x00, 10, 10, 0x00, 0, 10};
  const auto exp = test::ExpStitches().stitch(10, 10).stitch(10, 0);
  const auto pec = test::PecStitches().stitch(10, 10).stitch(10, 0).end();

  struct Route {
    std::string_view extension;
    std::vector<std::uint8_t> file;
  };
  const Route routes[] = {
      {"dst", ByteBuilder().bytes(dst_header).bytes(dst).take()},
      {"exy", test::padded_records(256, dst)},
      {"tap", dst},
      {"dsb", ByteBuilder().bytes(dst_header).bytes(dsb).take()},
      {"dsz", ByteBuilder().bytes(dst_header).bytes(fxy).take()},
      {"fxy", test::padded_records(256, fxy)},
      {"gt", test::padded_records(512, fxy)},
      {"exp", exp.bytes()},
      {"stx", test::stx_file(exp)},
      {"pes", test::pes_file({}, test::pec_block({5}, pec))},
      {"pec", test::pec_file({5}, pec)},
      {"phb", test::phb_file({5}, pec)},
      {"phc", test::phc_file({5}, pec)},
  };
  for (const Route& r : routes) {
    auto p = read_machine_file(r.file, r.extension);
    ASSERT_TRUE(p.ok()) << r.extension << ": " << p.error();
    auto stitches = std::count_if(p->stitches.begin(), p->stitches.end(), [](const Stitch& s) {
      return s.code() == StitchCommand::Stitch;
    });
    // An exact count, since a reader that starts at the wrong offset and takes header or padding
    // bytes for records would give another number.
    EXPECT_EQ(stitches, 2) << r.extension;
    // The pattern must also be closed by an End, which the count above leaves out.
    EXPECT_EQ(p->stitches.back().code(), StitchCommand::End) << r.extension;
  }
}

}  // namespace
}  // namespace skein
