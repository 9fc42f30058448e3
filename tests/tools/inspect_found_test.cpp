// The inspect tool's --found option: the index records a scan would make.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "kit/command.h"
#include "kit/corpus.h"
#include "kit/files.h"
#include "scan/index_file.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

using test::run_command;
using test::shell_quoted;

// The tool's lines read back as the index reads its records.
std::vector<Found> records_of(const std::string& lines) {
  // Joins the lines with commas inside brackets, so "a\nb\n" becomes "[a,b]" and no output at all
  // becomes "[]".
  std::string array = "[";
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    // A last line without a line break still counts; start then moves past the end and the loop
    // stops.
    if (end == std::string::npos) end = lines.size();
    // More than the opening bracket means a record is already there and needs a comma after it.
    if (array.size() > 1) array += ',';
    array.append(lines, start, end - start);
    start = end + 1;
  }
  array += ']';
  auto read = read_index(array);
  // EXPECT, since ASSERT cannot be used in a function that returns a value. On failure the list is
  // empty, and the callers' check of the size stops them before they index it.
  EXPECT_TRUE(read.ok()) << array;
  return read.ok() ? read.value() : std::vector<Found>{};
}

TEST(InspectFound, EveryCorpusDesignIsAShownRecordWithASummary) {
  const fs::path corpus = SKEIN_CORPUS_DIR;
  if (!fs::exists(corpus)) GTEST_SKIP() << test::no_corpus(corpus);
  std::string files;
  std::size_t designs = 0;
  for (const auto& folder : fs::directory_iterator(corpus)) {
    // Files lying directly in the corpus folder are passed over, as is the svg folder; only
    // entries one level down are counted.
    if (!folder.is_directory() || folder.path().filename() == "svg") continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      files += ' ';
      files += shell_quoted(entry.path());
      ++designs;
    }
  }
  // Without this, an empty corpus would compare no records with no designs and pass.
  ASSERT_GT(designs, 0u);
  auto records =
      records_of(run_command(shell_quoted(SKEIN_TOOLS_DIR "/inspect") + " --found" + files));
  ASSERT_EQ(records.size(), designs);
  for (const Found& f : records) {
    SCOPED_TRACE(f.path.string());
    EXPECT_EQ(f.kind, FoundKind::Design);
    EXPECT_TRUE(f.summary);
    EXPECT_TRUE(is_shown(f));
    EXPECT_NE(f.fingerprint, 0u);
    EXPECT_FALSE(f.thumb);
  }
}

TEST(InspectFound, RefusedAndListedFilesAsRecords) {
  test::ScratchDir dir;
  fs::path empty = dir.write("empty.pes", {});
  // Three arbitrary bytes are enough: the record is expected to be listed under the lower-case
  // form of its extension.
  std::array<std::uint8_t, 3> some{1, 2, 3};
  fs::path listed = dir.write("work.EMB", some);
  auto records = records_of(run_command(shell_quoted(SKEIN_TOOLS_DIR "/inspect") + " --found " +
                                        shell_quoted(empty) + " " + shell_quoted(listed)));
  ASSERT_EQ(records.size(), 2u);
  // Records are expected in the order of the arguments.
  EXPECT_EQ(records[0].path, empty);
  EXPECT_EQ(records[0].error_key, "empty");
  EXPECT_FALSE(is_shown(records[0]));
  EXPECT_EQ(records[1].kind, FoundKind::Listed);
  EXPECT_EQ(records[1].format, "emb");
  EXPECT_TRUE(is_shown(records[1]));
}

// The tool reads a file as the scan does, within the same caps, and refuses it in the scan's
// words: a sparse file of 20 GiB is too large before anything is read.
TEST(InspectFound, TheToolRefusesAsTheScanDoes) {
  test::ScratchDir dir;
  // Widened before the shift, because 20 << 30 does not fit in a 32-bit int. The value is
  // 21,474,836,480, and the detail text must show it in full.
  const std::uint64_t huge = std::uint64_t{20} << 30;
  struct Case {
    fs::path file;
    std::string key, detail;
  } cases[] = {
      {dir.write("huge.svg", {}), "too large", std::to_string(huge) + " bytes"},
      {dir.write("huge.pes", {}), "too large", std::to_string(huge) + " bytes"},
      {dir.write("empty.svg", {}), "empty", ""},
  };
  // Done by index after the files exist, so the two huge cases must stay first in the array.
  fs::resize_file(cases[0].file, huge);
  fs::resize_file(cases[1].file, huge);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    const std::string tool = shell_quoted(SKEIN_TOOLS_DIR "/inspect") + " ";
    std::string line = run_command(tool + shell_quoted(c.file));
    // Without --found the tool prints its own line, where the three fields must stand side by side
    // and end the object; an empty detail is still written out as "".
    EXPECT_NE(line.find(R"("ok":false,"error_key":")" + c.key + R"(","error_detail":")" + c.detail +
                        "\"}"),
              std::string::npos)
        << line;
    // The same file again as an index record, which must carry the same key and detail as the
    // plain line.
    auto records = records_of(run_command(tool + "--found " + shell_quoted(c.file)));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].error_key, c.key);
    EXPECT_EQ(records[0].error_detail, c.detail);
  }
}

}  // namespace
}  // namespace skein
