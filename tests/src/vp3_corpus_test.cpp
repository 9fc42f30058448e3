/*
 * Runs every VP3 sample in the corpus folder through the design builder, first alone and then
 * beside a PES file of the same stem. Both tests load files through one helper, so a read failure
 * and a parse failure reach them as the same kind of result. Without the VP3 folder they skip
 * instead of failing.
 */
#include <gtest/gtest.h>

#include "kit/corpus.h"

#include <cmath>
#include <filesystem>

#include "platform/file.h"
#include "src/design.h"

namespace skein {
namespace {

Result<Design, ReadError> design_of_file(const std::filesystem::path& path,
                                         std::string_view format) {
  // The cap is 1 << 26 bytes, 64 MiB; a failed read becomes an unreadable error that names the
  // path.
  auto bytes = read_file_capped(path, 1 << 26);
  if (!bytes.ok()) return fail(ReadError::unreadable("can't read " + path.string()));
  return build_design(bytes.value(), format);
}

TEST(Corpus, EveryVp3ReadsAsADesign) {
  std::filesystem::path dir = SKEIN_CORPUS_DIR "/vp3";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << test::no_corpus(dir);
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    auto d = design_of_file(entry.path(), "vp3");
    // An assertion, because the next line dereferences the result; the first file that fails to
    // build ends the test.
    ASSERT_TRUE(d.ok()) << entry.path() << ": " << d.error().detail;
    EXPECT_GT(d->stitches, 100u) << entry.path();
    ++seen;
  }
  // A folder that exists but is empty fails here, since the loop would otherwise have checked
  // nothing.
  EXPECT_GT(seen, 0);
}

// PES twins that can't agree: the PES reader draws a file's PEC block, and these files were
// written without a whole one.
bool pes_lacks_its_design(std::string_view stem, std::string& why) {
  // Matched on the end of the stem, so a file name may carry any prefix.
  if (stem.ends_with("single_hexagon_test")) {
    why = "its PEC offset is 0: the file has no PEC block at all";
    return true;
  }
  if (stem.ends_with("satin_stitch_border")) {
    why = "its PEC block holds 538 bytes of stitches, a quarter of the design";
    return true;
  }
  return false;
}

// One design saved twice: the two formats store the same moves, rounded their own way.
TEST(Corpus, Vp3AgreesWithThePesOfTheSameName) {
  std::filesystem::path dir = SKEIN_CORPUS_DIR "/vp3";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << test::no_corpus(dir);
  int compared = 0;
  std::string skipped;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::filesystem::path pes = std::filesystem::path(SKEIN_CORPUS_DIR "/pes") /
                                entry.path().filename().replace_extension(".pes");
    // A VP3 without a PES twin is passed over and isn't listed among the skipped.
    if (!std::filesystem::exists(pes)) continue;
    std::string why;
    if (pes_lacks_its_design(entry.path().stem().string(), why)) {
      skipped += entry.path().filename().string() + ": " + why + "; ";
      continue;
    }
    auto vp3 = design_of_file(entry.path(), "vp3");
    ASSERT_TRUE(vp3.ok()) << entry.path() << ": " << vp3.error().detail;
    auto other = design_of_file(pes, "pes");
    ASSERT_TRUE(other.ok()) << pes << ": " << other.error().detail;
    // One percent of the VP3 count, but at least 2: 5000 stitches allow a difference of 50, and
    // 150 allow 2 rather than 1.5.
    const double stitch_slack = std::max(2.0, 0.01 * static_cast<double>(vp3->stitches));
    EXPECT_NEAR(static_cast<double>(vp3->stitches), static_cast<double>(other->stitches),
                stitch_slack)
        << entry.path().filename();
    EXPECT_NEAR(vp3->width(), other->width(), 0.5) << entry.path().filename();
    EXPECT_NEAR(vp3->height(), other->height(), 0.5) << entry.path().filename();
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no comparable pair: " << skipped;
}

}  // namespace
}  // namespace skein
