/*
 * Checks that mib_text rounds a byte count down to whole MiB: one byte short of 64 MiB reads as
 * 63, one byte past it as 64.
 */
#include "common/sizes.h"

#include <gtest/gtest.h>

namespace skein {
namespace {

TEST(MibText, WholeMibAndTheCountsBesideThem) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 MiB"},
      {kMiB - 1, "0 MiB"},
      {kMiB, "1 MiB"},
      {8'388'608, "8 MiB"},
      {64 * kMiB - 1, "63 MiB"},
      {67'108'864, "64 MiB"},
      {64 * kMiB + 1, "64 MiB"},
      {std::uint64_t{4096} << 20, "4096 MiB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mib_text(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace skein
