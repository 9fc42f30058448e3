#include "svg/input.h"

#include <gtest/gtest.h>

#include "kit/svg.h"

namespace skein::svg {
namespace {

TEST(SvgInput, PlainBytesPassAndGzipMembersJoin) {
  auto plain = test::as_bytes("<svg/>");
  EXPECT_EQ(unpack_svg(plain).value(), "<svg/>");
  auto one = test::gzipped("<svg>");
  auto two = test::gzipped("</svg>");
  one.insert(one.end(), two.begin(), two.end());
  EXPECT_EQ(unpack_svg(one).value(), "<svg></svg>");
  auto trailing = test::gzipped("<svg/>");
  trailing.push_back('x');  // bytes after the stream that start no member are left alone
  EXPECT_EQ(unpack_svg(trailing).value(), "<svg/>");
  std::vector<std::uint8_t> magic_only = {0x1F, 0x8B};
  EXPECT_EQ(unpack_svg(magic_only).error(), "provided data has a malformed GZip content");
  std::string big(100000, 'a');
  EXPECT_EQ(unpack_svg(test::gzipped(big), 99999).error(), "the SVG unpacks to more than 64 MiB");
  EXPECT_EQ(unpack_svg(test::gzipped(big), 100000).value().size(), 100000u);
}

// The message names the system's cap, and a document of exactly the cap unpacks whole.
TEST(SvgInput, AtTheCapAndOneBytePast) {
  const auto mib = test::gzipped(std::string(kMiB, ' '));
  std::vector<std::uint8_t> at_cap;
  for (std::size_t i = 0; i < kMaxUnpackedBytes / kMiB; ++i)
    at_cap.insert(at_cap.end(), mib.begin(), mib.end());
  EXPECT_EQ(unpack_svg(at_cap).value().size(), kMaxUnpackedBytes);
  auto past = at_cap;
  const auto one = test::gzipped(" ");
  past.insert(past.end(), one.begin(), one.end());
  EXPECT_EQ(unpack_svg(past).error(), "the SVG unpacks to more than 64 MiB");
}

}  // namespace
}  // namespace skein::svg
