/*
 * Pins down the small pure functions behind a file's record: the content fingerprint, the shown
 * name, the modified time and the elapsed time. Each is checked against exact values, mostly at
 * the edges, such as empty content, a path without a usable name, a time before 1970 and a clock
 * reading that runs backwards.
 */
#include "src/scan/inspect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skein {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(ContentFingerprint, MixesTheLengthAndNeverGivesZero) {
  // Empty: the offset basis mixed with length 0 is the basis itself.
  EXPECT_EQ(content_fingerprint({}), 0xcbf29ce484222325ULL);
  // One byte: (basis ^ 1 ^ 'a') * prime.
  std::uint64_t expected = ((0xcbf29ce484222325ULL ^ 1) ^ 'a') * 0x100000001b3ULL;
  auto a = bytes_of("a");
  EXPECT_EQ(content_fingerprint(a), expected);
  // Contents that differ only by a trailing zero byte differ.
  std::vector<std::uint8_t> x{1, 2, 3}, y{1, 2, 3, 0};
  EXPECT_NE(content_fingerprint(x), content_fingerprint(y));
  EXPECT_EQ(content_fingerprint(x), content_fingerprint(std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(DisplayName, FileNameOrTheWholePath) {
  EXPECT_EQ(display_name("/home/ann/Rose.pes"), "Rose.pes");
  EXPECT_EQ(display_name("/home/ann/folder/"), "folder");
  EXPECT_EQ(display_name("/"), "/");
  // A last part of ".." is no name to show, so the whole path is given, as for "/".
  EXPECT_EQ(display_name("/home/.."), "/home/..");
  // A byte that isn't valid UTF-8 is shown as U+FFFD, whose UTF-8 form is ef bf bd.
  EXPECT_EQ(display_name(fs::path(std::string("/d/caf\xe9.pes"))), "caf\xef\xbf\xbd.pes");
  EXPECT_EQ(display_name(fs::path(std::string("/d\xff/.."))), "/d\xef\xbf\xbd/..");
}

TEST(ModifiedTime, SecondsSince1970CutTo100Nanoseconds) {
  EXPECT_EQ(modified_time(1700000000, 500000000), 1700000000.5);
  EXPECT_EQ(modified_time(1700000000, 0), 1700000000.0);
  // 123,456,789 ns is 1,234,567 ticks: the last 89 ns are dropped.
  EXPECT_EQ(modified_time(1700000000, 123456789), 1700000000.0 + 123456700 / 1e9);
  EXPECT_EQ(modified_time(0, 99), 0.0);
  EXPECT_EQ(modified_time(0, 100), 1e-7);
  // One second back plus 999,999,999 ns forward is 1 ns before 1970, and that is cut to zero, not
  // given as a negative time.
  EXPECT_EQ(modified_time(-1, 999999999), 0.0);  // before 1970
}

TEST(ElapsedMs, FractionKeptAndBackwardsIsZero) {
  using namespace std::chrono;
  steady_clock::time_point t0{};
  EXPECT_EQ(elapsed_ms(t0, t0 + nanoseconds(1'500'000)), 1.5);
  EXPECT_EQ(elapsed_ms(t0, t0 + seconds(2) + nanoseconds(250'000'000)), 2250.0);
  EXPECT_EQ(elapsed_ms(t0 + seconds(1), t0), 0.0);
}

}  // namespace
}  // namespace skein
