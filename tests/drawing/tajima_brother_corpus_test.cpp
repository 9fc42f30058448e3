// Real DST, EXP and PES files made by people read as designs, and one design saved as DST
// and as EXP agrees with itself.
#include <gtest/gtest.h>

#include "kit/corpus.h"

#include <cmath>
#include <filesystem>
#include <map>

#include "drawing/design.h"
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

}  // namespace
}  // namespace skein
