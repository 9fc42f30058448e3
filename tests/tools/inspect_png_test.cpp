// The inspect tool's --png option, run as a person would run it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/command.h"
#include "kit/corpus.h"
#include "kit/files.h"
#include "kit/png.h"
#include "platform/file.h"

namespace skein {
namespace {

using test::run_command;
using test::shell_quoted;

// Runs the built inspect tool over the corpus folder twice with the same file arguments, without
// and with --png, so the two outputs can be compared whole. The pictures are then read back and
// decoded to check their size, and a last run on one file checks the default side. Without the
// corpus the test is skipped.
TEST(InspectPng, WritesAPictureOfEveryCorpusJefAndKeepsItsLines) {
  const std::filesystem::path corpus = SKEIN_CORPUS_DIR "/jef";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << test::no_corpus(corpus);
  const std::filesystem::path tool = SKEIN_TOOLS_DIR "/inspect";
  // The tool makes the pictures' folder itself.
  const test::ScratchDir scratch;
  const std::filesystem::path dir = scratch.path() / "pictures";

  std::string files;
  std::vector<std::filesystem::path> jefs;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    files += ' ';
    files += shell_quoted(entry.path());
    jefs.push_back(entry.path());
  }
  // With no files the loop below would check nothing and jefs[0] would not exist.
  ASSERT_FALSE(jefs.empty());

  const std::string plain = run_command(shell_quoted(tool) + files);
  const std::string with_png =
      run_command(shell_quoted(tool) + " --png " + shell_quoted(dir) + " --side 96" + files);
  EXPECT_EQ(with_png, plain);

  for (const auto& jef : jefs) {
    // The tool appends to the whole name, so rose.jef gives rose.jef.png; the read is capped at 16
    // MiB.
    auto bytes = read_file_within(dir / (jef.filename().string() + ".png"), 1 << 24);
    ASSERT_TRUE(bytes.ok()) << jef;
    auto png = test::decode_png(bytes.value());
    ASSERT_TRUE(png) << jef;
    EXPECT_EQ(png->width, 96u);
    EXPECT_EQ(png->height, 96u);
  }

  // Without --side the pictures are those of the picture cache, 256 pixels.
  run_command(shell_quoted(tool) + " --png " + shell_quoted(dir) + " " + shell_quoted(jefs[0]));
  // This run wrote over the 96-pixel picture of the same name, so a stale file would fail the
  // width check.
  auto bytes = read_file_within(dir / (jefs[0].filename().string() + ".png"), 1 << 24);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(test::decode_png(bytes.value())->width, 256u);
}

}  // namespace
}  // namespace skein
