#include "readers/tbf.h"

#include <gtest/gtest.h>

#include "kit/pattern_builder.h"
#include "kit/record_files.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::command_letters;
using test::TbfFile;

constexpr std::uint64_t kJump = 1;

Result<StitchPattern> read_tbf_file(const TbfFile& file) {
  return read_machine_file(file.build(), "tbf");
}

TEST(Tbf, StitchRecordsFrom1536) {
  auto p = read_tbf_file(TbfFile()
                             .stitch(5, 3)
                             .record(0, 0, 0x90)     // trim
                             .record(1, 0, 0x90)     // jump (1, 0)
                             .record(0xFF, 2, 0x90)  // jump (-1, -2)
                             .record(9, 9, 0x86)     // trim
                             .record(9, 9, 0x40)     // stop
                             .stitch(-2, -2)
                             .record(1, 1, 0x82)  // the end
                             .stitch(1, 1));
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "stjjtpse");
  EXPECT_EQ(p->stitches[0], (Stitch{5, 3, 0}));
  EXPECT_EQ(p->stitches[2], (Stitch{6, 3, kJump}));
  EXPECT_EQ(p->stitches[3], (Stitch{5, 1, kJump}));
  EXPECT_EQ(p->stitches[6], (Stitch{3, -1, 0}));
}

TEST(Tbf, UnknownControlsEndTheStitches) {
  for (std::uint8_t c : {0x00, 0x3F, 0x41, 0x7F, 0x82, 0x85, 0x87, 0x8F, 0x91, 0xFF}) {
    auto p = read_tbf_file(TbfFile().stitch(1, 1).record(1, 1, c).stitch(1, 1));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(command_letters(*p), "se") << int(c);
  }
}

TEST(Tbf, NeedleChangesWalkTheNeedleOrder) {
  TbfFile file;
  file.needle_order = {2, 0, 7};
  file.record(0, 0, 0x81).stitch(1, 0).record(0, 0, 0x81).record(0, 0, 0x81);
  auto p = read_tbf_file(file);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "nspne");
  EXPECT_EQ(p->stitches[0].command, needle_set_command(3));  // needle 2
  EXPECT_EQ(p->stitches[3], (Stitch{1, 0, needle_set_command(8)}));
}

TEST(Tbf, TheOrderHas256EntriesAndNoMore) {
  TbfFile file;
  for (int i = 0; i < 256; ++i)
    file.record(0, 0, 0x81);
  auto p = read_tbf_file(file);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), std::string(256, 'p') + "e");  // unset entries are 0: stops
  file.record(0, 0, 0x81);
  EXPECT_EQ(read_tbf_file(file).error(), "FALLBACK: a TBF needle past its order");
}

TEST(Tbf, NeedleNumbersBeyondTheFieldKeepTheCommandIntact) {
  // Needle 255 is 256 in the needle field, one past its 8 bits: it must not reach other bits.
  EXPECT_EQ(needle_set_command(256), 9u);
  EXPECT_EQ(needle_set_command(0x1FF), (0xFFu << 16) | 9u);
  TbfFile file;
  file.needle_order = {255, 254};
  file.record(0, 0, 0x81).record(0, 0, 0x81);
  auto p = read_tbf_file(file);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(command_letters(*p), "nne");
  EXPECT_EQ(p->stitches[0].command, 9u);
  EXPECT_EQ(p->stitches[1].command, (255u << 16) | 9u);
}

TEST(Tbf, ThreadRecordsFrom526) {
  TbfFile file;
  file.colors = {0x112233, 0xAABBCC};
  file.stitch(1, 1);
  auto p = read_tbf_file(file);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->threads, (std::vector<PatternThread>{PatternThread::colored(0x112233),
                                                    PatternThread::colored(0xAABBCC)}));

  // A record cut short by the end of the file is a thread without a colour.
  for (std::size_t cut : {532u, 533u, 534u}) {
    auto bytes = TbfFile{.colors = {0x010203, 0x040506}}.build();
    bytes.resize(cut);
    auto q = read_machine_file(bytes, "tbf");
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q->threads,
              (std::vector<PatternThread>{PatternThread::colored(0x010203), PatternThread{}}))
        << cut;
    EXPECT_EQ(command_letters(*q), "e");
  }
  // The colour is whole but the spare byte is missing: still a coloured thread.
  auto bytes = TbfFile{.colors = {0x010203}}.build();
  bytes.resize(530);
  EXPECT_EQ(read_machine_file(bytes, "tbf")->threads,
            (std::vector<PatternThread>{PatternThread::colored(0x010203)}));
}

TEST(Tbf, TheNameMustBeUtf8) {
  TbfFile file;
  file.name = {'a', 0xC3};  // a lead byte with nothing after it
  EXPECT_EQ(read_tbf_file(file).error(), "FALLBACK: a TBF name that isn't UTF-8");
  file.name = std::vector<std::uint8_t>(15, 'a');
  file.name.push_back(0xC3);  // the 16th byte opens a character the name cuts off
  EXPECT_EQ(read_tbf_file(file).error(), "FALLBACK: a TBF name that isn't UTF-8");
  file.name = {'n', 0xC3, 0xA4, 'h'};
  EXPECT_TRUE(read_tbf_file(file).ok());

  // Short files: the name and the needle order are whatever is there.
  EXPECT_EQ(command_letters(*read_machine_file(std::vector<std::uint8_t>(100), "tbf")), "e");
  std::vector<std::uint8_t> short_name(140, 'a');
  short_name[139] = 0xFF;
  EXPECT_EQ(read_machine_file(short_name, "tbf").error(), "FALLBACK: a TBF name that isn't UTF-8");
}

}  // namespace
}  // namespace skein
