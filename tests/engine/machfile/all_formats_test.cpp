// Every route of the Tajima and Brother families, from the extension to its reader.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/src/machfile/dispatch.h"
#include "kit/brother.h"
#include "kit/bytes.h"
#include "kit/tajima.h"

namespace skein {
namespace {

using test::ByteBuilder;

TEST(AllFormats, TajimaAndBrotherRoutesReachTheirReaders) {
  const auto dst = test::DstRecords().stitch(10, 10).stitch(10, 0).bytes();
  const auto dst_header = test::dst_header("TC:#FF0000,Red,1\r");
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
    EXPECT_EQ(stitches, 2) << r.extension;
    EXPECT_EQ(p->stitches.back().code(), StitchCommand::End) << r.extension;
  }
}

}  // namespace
}  // namespace skein
