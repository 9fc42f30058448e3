// The inspect tool's --png option, run as a person would run it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "kit/png.h"
#include "platform/file.h"

namespace skein {
namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe))
    out.append(buf.data(), n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

std::string quoted(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

TEST(InspectPng, WritesAPictureOfEveryCorpusJefAndKeepsItsLines) {
  const std::filesystem::path corpus = SKEIN_CORPUS_DIR "/jef";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
  const std::filesystem::path tool = SKEIN_TOOLS_DIR "/inspect";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("inspect_png_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);

  std::string files;
  std::vector<std::filesystem::path> jefs;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    files += " " + quoted(entry.path());
    jefs.push_back(entry.path());
  }
  ASSERT_FALSE(jefs.empty());

  const std::string plain = run(quoted(tool) + files);
  const std::string with_png = run(quoted(tool) + " --png " + quoted(dir) + " --side 96" + files);
  EXPECT_EQ(with_png, plain);

  for (const auto& jef : jefs) {
    auto bytes = read_file_capped(dir / (jef.filename().string() + ".png"), 1 << 24);
    ASSERT_TRUE(bytes.ok()) << jef;
    auto png = test::decode_png(bytes.value());
    ASSERT_TRUE(png) << jef;
    EXPECT_EQ(png->width, 96u);
    EXPECT_EQ(png->height, 96u);
  }

  // Without --side the pictures are those of the picture cache, 256 pixels.
  run(quoted(tool) + " --png " + quoted(dir) + " " + quoted(jefs[0]));
  auto bytes = read_file_capped(dir / (jefs[0].filename().string() + ".png"), 1 << 24);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(test::decode_png(bytes.value())->width, 256u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace skein
