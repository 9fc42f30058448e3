// Real DST, EXP and PES files made by people read as designs, and one design saved as DST
// and as EXP, or as PES and as VP3, agrees with itself.
#include <gtest/gtest.h>

#include "kit/corpus.h"

#include <cmath>
#include <filesystem>
#include <map>

#include "drawing/design.h"
#include "drawing/draw.h"
#include "kit/picture_difference.h"
#include "platform/file.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus_files(std::string_view format) {
  fs::path dir = fs::path(SKEIN_CORPUS_DIR) / format;
  std::vector<fs::path> files;
  if (!fs::exists(dir)) return files;
  // Appended rather than "." + text: GCC 12 at -O3 sees a false overlap in that (-Wrestrict).
  std::string dotted = ".";
  dotted += format;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == dotted) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

Result<Design, ReadError> design_of(const fs::path& path, std::string_view format) {
  auto bytes = read_file_within(path, 1 << 26);
  if (!bytes) return fail(ReadError::unreadable(path.string()));
  return build_design(bytes.value(), format);
}

TEST(Corpus, EveryDstExpAndPesReadsAsADesign) {
  if (!fs::exists(test::corpus_dir())) GTEST_SKIP() << test::no_corpus(test::corpus_dir());
  int seen = 0;
  for (std::string_view format : {"dst", "exp", "pes"}) {
    for (const fs::path& path : corpus_files(format)) {
      auto d = design_of(path, format);
      EXPECT_TRUE(d.ok()) << path << ": " << error_key(d.error().kind) << " " << d.error().detail;
      ++seen;
    }
  }
  EXPECT_GT(seen, 0);
}

TEST(Corpus, DstAndExpOfOneDesignAgree) {
  if (!fs::exists(test::corpus_dir())) GTEST_SKIP() << test::no_corpus(test::corpus_dir());
  int pairs = 0;
  for (const fs::path& exp_path : corpus_files("exp")) {
    fs::path dst_path = fs::path(SKEIN_CORPUS_DIR) / "dst" / exp_path.stem();
    dst_path += ".dst";
    if (!fs::exists(dst_path)) continue;
    auto dst = design_of(dst_path, "dst");
    auto exp = design_of(exp_path, "exp");
    ASSERT_TRUE(dst.ok() && exp.ok()) << exp_path.stem();
    EXPECT_NEAR(dst->width(), exp->width(), 0.2) << exp_path.stem();
    EXPECT_NEAR(dst->height(), exp->height(), 0.2) << exp_path.stem();
    EXPECT_EQ(dst->stitches, exp->stitches) << exp_path.stem();
    ++pairs;
  }
  EXPECT_GT(pairs, 0);
}

// A PES without a PEC block, drawn from its own segments, is the design its VP3 twin holds.
TEST(Corpus, APesWithoutAPecBlockIsTheDesignOfItsVp3Twin) {
  if (!fs::exists(test::corpus_dir())) GTEST_SKIP() << test::no_corpus(test::corpus_dir());
  const std::string name =
      "pinkstrawberries__Woven-Weather-Coding-for-Machine-Embroidery__single_hexagon_test";
  auto pes = design_of(test::corpus_dir() / "pes" / (name + ".pes"), "pes");
  auto vp3 = design_of(test::corpus_dir() / "vp3" / (name + ".vp3"), "vp3");
  ASSERT_TRUE(pes.ok()) << pes.error().detail;
  ASSERT_TRUE(vp3.ok()) << vp3.error().detail;
  EXPECT_NEAR(pes->width(), vp3->width(), 0.2);
  EXPECT_NEAR(pes->height(), vp3->height(), 0.2);
  EXPECT_EQ(pes->stitches, vp3->stitches);
  // The twins name different threads: the shapes are compared in one colour.
  for (Polyline& line : pes->polylines)
    line.block = 0;
  pes->blocks = {vp3->blocks.front()};
  for (Polyline& line : vp3->polylines)
    line.block = 0;
  vp3->blocks.resize(1);
  for (std::uint32_t side : {64u, 256u, 512u}) {
    auto a = draw_design_picture(*pes, side), b = draw_design_picture(*vp3, side);
    ASSERT_TRUE(a && b);
    const test::Difference d = test::difference(*a, *b);
    EXPECT_TRUE(test::alike(d)) << side << ": " << test::describe(d);
    EXPECT_GT(d.drawn, 0u) << side;
  }
}

}  // namespace
}  // namespace skein
