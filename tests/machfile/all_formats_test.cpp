// Every extension routes to its own reader: a minimal file of each reads into stitches, and
// reads for the facts with its runs of stitches folded.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/design.h"
#include "kit/brother.h"
#include "kit/bytes.h"
#include "kit/hus.h"
#include "kit/jef.h"
#include "kit/jpx.h"
#include "kit/pattern_builder.h"
#include "kit/pcs.h"
#include "kit/record_files.h"
#include "kit/tajima.h"
#include "kit/vp3.h"
#include "kit/xxx_sew_shv.h"
#include "kit/zhs.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::ByteBuilder;
using test::records_at;

// How much a row's file pins down beyond reaching its reader.
enum class Expect {
  SomeStitch,          // at least one stitch
  TwoStitchesThenEnd,  // exactly two stitches, the last command an end
  StitchStitchEnd,     // exactly the commands stitch, stitch, end
};

struct Route {
  std::string_view extension;
  std::vector<std::uint8_t> file;
  Expect expect = Expect::SomeStitch;
};

std::vector<Route> every_route() {
  const std::string gcode = "G1 X1 Y1\n";

  const auto dst = test::DstRecords().stitch(10, 10).stitch(10, 0).bytes();
  const auto dst_header = test::dst_header("TC:#FF0000,Red,1\r");
  const std::vector<std::uint8_t> fxy = {10, 10, 0x00, 0, 10, 0x00};
  const std::vector<std::uint8_t> dsb = {0x00, 10, 10, 0x00, 0, 10};
  const auto exp = test::ExpStitches().stitch(10, 10).stitch(10, 0);
  const auto pec = test::PecStitches().stitch(10, 10).stitch(10, 0).end();

  ByteBuilder spx;
  spx.fill(286);
  test::spx_record(spx, 1, 1, 0);

  test::Vp3Block block;
  block.stitches.stitch(10, 0).stitch(0, 10);

  const auto two = Expect::TwoStitchesThenEnd;
  const auto sse = Expect::StitchStitchEnd;
  std::vector<Route> routes;
  routes.push_back({"mit", {0x25, 0x03}});
  routes.push_back({"pcd", test::pcs_file({0x102030}, {test::pc_stitch(3, 3)})});
  routes.push_back({"pcq", test::pcs_file({0x102030}, {test::pc_stitch(3, 3)})});
  routes.push_back({"pcs", test::pcs_file({0x102030}, {test::pc_stitch(3, 3)})});
  routes.push_back({"pcm", test::pcm_file({4}, {test::pc_stitch(3, 3)})});
  // No colour entries, so nothing is made up.
  routes.push_back({"jpx", test::jpx_file(0, {5, 0})});
  routes.push_back({"stc", ByteBuilder().fill(40).bytes({5, 3, 1}).take()});
  routes.push_back({"new", ByteBuilder().fill(2).bytes({5, 3, 0}).take()});
  routes.push_back({"zhs", test::zhs_file({0x102030}, "", test::zhs_record(0x02, 5, 3))});
  routes.push_back({"zxy", {0, 0, 0, 0, 5, 3}});
  routes.push_back({"gcode", std::vector<std::uint8_t>(gcode.begin(), gcode.end())});

  routes.push_back({"dst", ByteBuilder().bytes(dst_header).bytes(dst).take(), two});
  routes.push_back({"exy", test::padded_records(256, dst), two});
  routes.push_back({"tap", dst, two});
  routes.push_back({"dsb", ByteBuilder().bytes(dst_header).bytes(dsb).take(), two});
  routes.push_back({"dsz", ByteBuilder().bytes(dst_header).bytes(fxy).take(), two});
  routes.push_back({"fxy", test::padded_records(256, fxy), two});
  routes.push_back({"gt", test::padded_records(512, fxy), two});
  routes.push_back({"exp", exp.bytes(), two});
  routes.push_back({"stx", test::stx_file(exp), two});
  routes.push_back({"pes", test::pes_file({}, test::pec_block({5}, pec)), two});
  routes.push_back({"pec", test::pec_file({5}, pec), two});
  routes.push_back({"phb", test::phb_file({5}, pec), two});
  routes.push_back({"phc", test::phc_file({5}, pec), two});

  routes.push_back({"u01", records_at(256, {0x00, 1, 1})});
  routes.push_back({"dat", {0x80, 1, 1}});
  routes.push_back({"10o", {0x00, 1, 1}});
  routes.push_back({"100", {0x61, 0, 1, 1}});
  routes.push_back({"bro", records_at(256, {1, 1})});
  routes.push_back({"emd", records_at(48, {1, 1})});
  routes.push_back({"inb", records_at(8192, {1, 1, 0})});
  routes.push_back({"tbf", test::TbfFile().stitch(1, 1).build()});
  routes.push_back({"ksm", records_at(512, {1, 1, 0})});
  routes.push_back({"spx", spx.take()});
  routes.push_back({"max", test::max_file({{1, 1}})});

  routes.push_back({"hus", test::hus_file_of({1}, {{0x80, 10, 0}, {0x80, 0, 10}}), sse});
  routes.push_back({"vp3", test::vp3_file(0, 0, {block}), sse});
  routes.push_back({"xxx", test::xxx_file({10, 0, 0, 10}, {0xFF0000}), sse});
  routes.push_back({"sew", test::sew_file({1}, {10, 0, 0, 10}), sse});
  routes.push_back({"shv", test::shv_file({{2, 1}}, {10, 0, 0, 10}), sse});

  routes.push_back(
      {"jef", test::jef_file({1}, test::JefStitches().stitch(10, 10).stitch(10, 0).end()), two});
  return routes;
}

TEST(AllFormats, EveryExtensionRoutesToItsReader) {
  const std::vector<Route> routes = every_route();

  // A new extension needs its row here; a row for an extension no longer read must go.
  std::map<std::string_view, int> rows;
  for (const Route& r : routes)
    ++rows[r.extension];
  for (std::string_view ext : machine_extensions()) {
    auto it = rows.find(ext);
    EXPECT_TRUE(it != rows.end() && it->second == 1) << ext << " needs exactly one row";
  }
  EXPECT_EQ(rows.size(), machine_extensions().size());
  EXPECT_EQ(routes.size(), machine_extensions().size());

  for (const Route& r : routes) {
    auto p = read_machine_file(r.file, r.extension);
    ASSERT_TRUE(p.ok()) << r.extension << ": " << p.error();
    const auto stitches =
        std::count_if(p->stitches.begin(), p->stitches.end(),
                      [](const Stitch& s) { return s.code() == StitchCommand::Stitch; });
    switch (r.expect) {
      case Expect::SomeStitch:
        EXPECT_GE(stitches, 1) << r.extension;
        break;
      case Expect::TwoStitchesThenEnd:
        EXPECT_EQ(stitches, 2) << r.extension;
        ASSERT_FALSE(p->stitches.empty()) << r.extension;
        EXPECT_EQ(p->stitches.back().code(), StitchCommand::End) << r.extension;
        break;
      case Expect::StitchStitchEnd:
        EXPECT_EQ(test::command_letters(*p), "sse") << r.extension;
        break;
    }
  }

  // A JPX file with colour entries is refused unless the caller takes substitute colours, as
  // build_design does through the same route.
  auto jpx = test::jpx_file(2, test::jpx_row(12));
  EXPECT_EQ(read_machine_file(jpx, "jpx").error(), "FALLBACK: JPX colors are made up at random");
  EXPECT_TRUE(read_machine_file(jpx, "jpx", {.jpx_colors = JpxColors::StandIn}).ok());
  auto design = build_design(jpx, "jpx");
  ASSERT_TRUE(design.ok());
  EXPECT_EQ(design->stitches, 12u);
}

// What a folded read keeps of the whole one: every entry but the plain stitches as it is, and in
// place of each run of plain stitches its parts in order, each a stitch of its own or a folded
// run that stands where its last stitch is, with the part's count and extremes.
void expect_folded_as(const StitchPattern& whole, const StitchPattern& folded) {
  EXPECT_EQ(folded.threads, whole.threads);
  EXPECT_EQ(folded.x, whole.x);
  EXPECT_EQ(folded.y, whole.y);
  EXPECT_TRUE(whole.runs.empty());
  std::size_t i = 0;  // in the whole read's stitches
  std::uint64_t runs = 0;
  for (const Stitch& entry : folded.stitches) {
    ASSERT_LT(i, whole.stitches.size());
    if (entry.code() != StitchCommand::Stitch || folded_run(entry) == 0) {
      EXPECT_EQ(entry, whole.stitches[i]) << "entry " << i;
      ++i;
      continue;
    }
    ASSERT_EQ(folded_run(entry), ++runs);
    ASSERT_LE(runs, folded.runs.size());
    const StitchRun& run = folded.runs[runs - 1];
    StitchRun sewn;
    for (std::uint64_t k = 0; k < run.stitches; ++k, ++i) {
      ASSERT_LT(i, whole.stitches.size());
      ASSERT_EQ(whole.stitches[i].command, command_code(StitchCommand::Stitch)) << "at " << i;
      sewn.add(whole.stitches[i].x, whole.stitches[i].y);
    }
    EXPECT_EQ(run.low_x, sewn.low_x);
    EXPECT_EQ(run.low_y, sewn.low_y);
    EXPECT_EQ(run.high_x, sewn.high_x);
    EXPECT_EQ(run.high_y, sewn.high_y);
    EXPECT_EQ(entry.x, whole.stitches[i - 1].x);
    EXPECT_EQ(entry.y, whole.stitches[i - 1].y);
  }
  EXPECT_EQ(i, whole.stitches.size());
  EXPECT_EQ(runs, folded.runs.size());
}

// Every reader appends through the writer, so a read for the facts folds whatever the format:
// each row's file has stitches, and so at least one folded run.
TEST(AllFormats, EveryReaderFoldsItsRunsForTheFacts) {
  std::vector<Route> routes = every_route();
  // A G-code coordinate that is nearly but not exactly zero stays a stitch of its own.
  const std::string tiny = "0." + std::string(46, '0') + "1";
  const std::string gcode = "G1 X5 Y0\nG1 X-" + tiny + " Y1\nG1 X0 Y2\nG1 X" + tiny +
                            " Y3\nG1 X-0 Y" + tiny + "\nG1 X7 Y7\nM00\nG1 X8 Y8\n";
  routes.push_back({"gcode", std::vector<std::uint8_t>(gcode.begin(), gcode.end())});
  for (const Route& r : routes) {
    SCOPED_TRACE(r.extension);
    auto whole = read_machine_file(r.file, r.extension, {.fold_runs = false});
    auto folded = read_machine_file(r.file, r.extension, {.fold_runs = true});
    ASSERT_TRUE(whole.ok()) << whole.error();
    ASSERT_TRUE(folded.ok()) << folded.error();
    EXPECT_FALSE(folded->runs.empty());
    expect_folded_as(*whole, *folded);
  }
  const auto& kept_apart = routes.back();
  auto folded = read_machine_file(kept_apart.file, kept_apart.extension, {.fold_runs = true});
  ASSERT_TRUE(folded.ok());
  EXPECT_EQ(std::count_if(folded->stitches.begin(), folded->stitches.end(),
                          [](const Stitch& s) {
                            return s.code() == StitchCommand::Stitch && folded_run(s) == 0;
                          }),
            3);
}

}  // namespace
}  // namespace skein
