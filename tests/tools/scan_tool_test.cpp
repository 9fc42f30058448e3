// The scan tool: one scan of the places into a data folder, as the program runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "kit/command.h"
#include "kit/files.h"
#include "kit/jef.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

using test::run_command;
using test::shell_quoted;

std::set<std::string> pictures_in(const fs::path& thumbs) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(thumbs))
    names.insert(entry.path().filename());
  return names;
}

TEST(ScanTool, RemovesThePictureOfARenamedDesignBeforeItEnds) {
  test::ScratchDir dir;
  fs::path place = dir.write("designs/rose.jef", test::jef_fill_design(2000, 1)).parent_path();
  const fs::path data = dir.path() / "data";
  const std::string scan = shell_quoted(SKEIN_TOOLS_DIR "/scan") + " --data " + shell_quoted(data) +
                           " " + shell_quoted(place) + " 2>/dev/null";
  run_command(scan);
  const auto first = pictures_in(data / "thumbs");
  ASSERT_EQ(first.size(), 1u);

  // Drawn long before the next scan, whose record names the renamed file's picture instead.
  for (const auto& entry : fs::directory_iterator(data / "thumbs"))
    fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  fs::rename(place / "rose.jef", place / "red rose.jef");
  run_command(scan);
  const auto second = pictures_in(data / "thumbs");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second, first);
}

}  // namespace
}  // namespace skein
