/*
 * Builds a design from each entry of the corpus folder vp3 and expects more than 100 stitches from
 * it; without that folder the test skips itself.
 */
#include <gtest/gtest.h>

#include "kit/corpus.h"

#include <filesystem>

#include "drawing/design.h"
#include "platform/file.h"

namespace skein {
namespace {

Result<Design, ReadError> design_of_file(const std::filesystem::path& path,
                                         std::string_view format) {
  auto bytes = read_file_within(path, 1 << 26);
  if (!bytes.ok()) return fail(ReadError::unreadable("can't read " + path.string()));
  return build_design(bytes.value(), format);
}

TEST(Corpus, EveryVp3ReadsAsADesign) {
  std::filesystem::path dir = SKEIN_CORPUS_DIR "/vp3";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << test::no_corpus(dir);
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    auto d = design_of_file(entry.path(), "vp3");
    // A fatal check, because d holds no design to count stitches in once reading has failed.
    ASSERT_TRUE(d.ok()) << entry.path() << ": " << d.error().detail;
    EXPECT_GT(d->stitches, 100u) << entry.path();
    ++seen;
  }
  // A folder that exists but is empty fails here rather than passing with nothing read.
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace skein
