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

// Scans the place into a data folder on a file system of 256 KiB of its own, mounted in a mount
// namespace of the test's own (a user namespace of its own makes that open to any user, root
// or not), after `prepare` has run in a shell there; then tells the scan's exit status, the
// size of index.json and the names in the data folder, one a line. The data folder holds an
// index of "[]" before the scan, and the temporary file of a save that a kill cut short.
std::string scan_on_small_disk(const fs::path& place, const fs::path& disk,
                               const std::string& prepare) {
  // Quoted whole for the shell in single quotes, so it holds none.
  const std::string script = R"sh(
disk=$1 place=$2 scan=$3 prepare=$4
mount -t tmpfs -o size=256k tmpfs "$disk" || exit 90
mkdir "$disk/data" && printf "[]" > "$disk/data/index.json" || exit 91
printf "cut short" > "$disk/data/.index.json.aB3xYz"
touch -d "1 hour ago" "$disk/data/.index.json.aB3xYz" || exit 92
eval "$prepare"
"$scan" --data "$disk/data" "$place" > /dev/null
echo "status $?"
echo "index $(wc -c < "$disk/data/index.json")"
ls -A "$disk/data"
)sh";
  return run_command("unshare --user --map-root-user --mount sh -c " + shell_quoted(script) +
                     " sh " + shell_quoted(disk) + " " + shell_quoted(place) + " " +
                     shell_quoted(SKEIN_TOOLS_DIR "/scan") + " " + shell_quoted(prepare) + " 2>&1");
}

TEST(ScanTool, AFailedSaveOfTheIndexIsToldAndEndsTheToolWithAnError) {
  test::ScratchDir dir;
  // Files the scan refuses still have records; 200 of them make an index of about 100 KiB.
  for (int i = 0; i < 200; ++i) {
    std::string name =
        "designs/a long name of a design bought online and saved as it came, number ";
    name += std::to_string(i);
    name += ".dst";
    dir.write(name, std::vector<std::uint8_t>(40, 'x'));
  }
  const fs::path place =
      dir.write("designs/rose.jef", test::jef_fill_design(2000, 1)).parent_path();
  const fs::path disk = dir.path() / "disk";
  fs::create_directory(disk);

  const std::string fill = R"(dd if=/dev/zero of="$disk/fill" bs=4k 2>/dev/null;)";
  const std::string not_saved = "Couldn't save the list of designs: ";
  struct Case {
    const char* disk;
    std::string prepare;
    std::string said;  // what the tool writes of the failure
  } cases[] = {
      {"full", fill, not_saved + "No space left on device (os error 28)"},
      {"with 64 KiB free", fill + R"(truncate -s -64K "$disk/fill")",
       not_saved + "No space left on device (os error 28)"},
      // The tool owns the folder as the program does, and so can't even start there.
      {"read-only", R"(mount -o remount,ro "$disk")", "Read-only file system (os error 30)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk);
    std::string out = scan_on_small_disk(place, disk, c.prepare);
    EXPECT_NE(out.find("status 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    // The index is the one from before, and no temporary file of the failed save is left.
    EXPECT_NE(out.find("index 2\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(".index.json."),
              c.prepare.starts_with("mount") ? out.find(".index.json.aB3xYz") : std::string::npos)
        << out;
  }

  // With the room it needs, the tool saves the index, ends well, and the earlier run's
  // temporary file is gone.
  std::string out = scan_on_small_disk(place, disk, "");
  EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("index 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("index.json\nlock\nthumbs\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(".index.json."), std::string::npos) << out;
}

}  // namespace
}  // namespace skein
