/*
 * Gives read_machine_file a tiny file for each extension from u01 to max and expects at least one
 * stitch, which shows that the extension reached a reader that knows the layout.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/src/machfile/dispatch.h"
#include "kit/record_files.h"

namespace skein {
namespace {

using test::records_at;

TEST(AllFormats, U01ToMaxRoutesReachTheirReaders) {
  // Built ahead of the table because it takes several steps: 286 filler bytes, then one record.
  // The table then takes the finished bytes out of the builder.
  test::ByteBuilder spx;
  spx.fill(286);
  test::spx_record(spx, 1, 1, 0);
  const std::vector<std::pair<std::string_view, std::vector<std::uint8_t>>> files = {
      {"u01", records_at(256, {0x00, 1, 1})},
      {"dat", {0x80, 1, 1}},
      {"10o", {0x00, 1, 1}},
      {"100", {0x61, 0, 1, 1}},
      {"bro", records_at(256, {1, 1})},
      {"emd", records_at(48, {1, 1})},
      {"inb", records_at(8192, {1, 1, 0})},
      {"tbf", test::TbfFile().stitch(1, 1).build()},
      {"ksm", records_at(512, {1, 1, 0})},
      {"spx", spx.take()},
      {"max", test::max_file({{1, 1}})},
  };
  for (const auto& [ext, bytes] : files) {
    auto p = read_machine_file(bytes, ext);
    ASSERT_TRUE(p.ok()) << ext << ": " << p.error();
    EXPECT_GE(std::count_if(p->stitches.begin(), p->stitches.end(),
                            [](const Stitch& s) { return s.code() == StitchCommand::Stitch; }),
              1)
        << ext;
  }
}

}  // namespace
}  // namespace skein
