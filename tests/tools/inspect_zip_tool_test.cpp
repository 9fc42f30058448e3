// The inspect tool on a zip: the records the scan makes of it, one line each.
#include <gtest/gtest.h>

#include <string>

#include "kit/command.h"
#include "kit/files.h"
#include "kit/jef.h"
#include "kit/zip.h"
#include "scan/index_file.h"
#include "scan/inspect_zip.h"

namespace skein {
namespace {

using test::run_command;
using test::shell_quoted;

// The lines without the times the looks took, which differ from run to run.
std::string untimed(std::string lines) {
  const std::string_view key = "\"read_ms\":";
  for (std::size_t at = lines.find(key); at != std::string::npos; at = lines.find(key, at)) {
    at += key.size();
    std::size_t end = lines.find(',', at);
    lines.replace(at, end - at, 1, '0');
  }
  return lines;
}

TEST(InspectZipTool, PrintsTheScansRecordsOfTheZip) {
  test::JefStitches s;
  for (int i = 0; i < 3; ++i)
    s.stitch(20, 0).stitch(0, 20).stitch(-20, 0).stitch(0, -20);
  const auto zip = test::zip_file({
      test::stored_member("Roses/rose.jef", test::jef_file({1}, s.end())),
      test::stored_member("Roses/broken.pes", "not a design"),
      test::stored_member("art.svg",
                          "<svg xmlns='http://www.w3.org/2000/svg' width='10' "
                          "height='10'><rect width='5' height='5'/></svg>"),
  });
  test::ScratchDir dir;
  const auto path = dir.write("Designs.ZIP", zip);

  // What the scan makes of it, without pictures, as the index stores it.
  ScanOptions options;
  options.thumbs.reset();
  options.side = 0;
  ActivityLog log;
  std::string want;
  for (const Found& f : inspect_zip(path, options, log)) {
    write_found(want, f);
    want += '\n';
  }
  ASSERT_NE(want.find("rose.jef"), std::string::npos) << want;

  const std::string tool = shell_quoted(SKEIN_TOOLS_DIR "/inspect");
  EXPECT_EQ(untimed(run_command(tool + " " + shell_quoted(path))), untimed(want));
  EXPECT_EQ(untimed(run_command(tool + " --found " + shell_quoted(path))), untimed(want));
}

}  // namespace
}  // namespace skein
