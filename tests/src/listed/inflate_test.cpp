#include "src/listed/inflate.h"

#include <gtest/gtest.h>

#include "kit/images.h"
#include "kit/project.h"

namespace skein {
namespace {

using test::Bytes;

Bytes counting(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return out;
}

TEST(InflateLimited, StopsAtTheLimitAndKeepsWhatAShortStreamHeld) {
  const Bytes data = counting(100'000);
  const Bytes raw = test::raw_deflate(data);
  EXPECT_EQ(inflate_limited(raw, 1'000'000, DeflateWrapper::Raw), data);
  EXPECT_EQ(inflate_limited(raw, data.size(), DeflateWrapper::Raw), data);
  EXPECT_EQ(inflate_limited(raw, 1000, DeflateWrapper::Raw),
            Bytes(data.begin(), data.begin() + 1000));
  EXPECT_EQ(inflate_limited(raw, 0, DeflateWrapper::Raw), Bytes{});

  // A stream cut short gives a prefix of the data, not an error.
  auto cut = inflate_limited(std::span(raw).first(raw.size() / 2), 1'000'000, DeflateWrapper::Raw);
  ASSERT_TRUE(cut);
  EXPECT_LT(cut->size(), data.size());
  EXPECT_TRUE(std::equal(cut->begin(), cut->end(), data.begin()));

  // Reserved block type 3 is a decompression error; one past the limit is never seen.
  EXPECT_FALSE(inflate_limited(Bytes{0x07, 0, 0}, 100, DeflateWrapper::Raw));
  Bytes tail_broken = test::raw_deflate(Bytes(10, 'a'));
  tail_broken.insert(tail_broken.begin(), 0x00);  // stored block header without its lengths
  EXPECT_FALSE(inflate_limited(tail_broken, 100, DeflateWrapper::Raw));
}

TEST(InflateLimited, ZlibWrapper) {
  const Bytes data = counting(5000);
  Bytes stream = test::icon_stream(data);
  stream.erase(stream.begin(), stream.begin() + 4);
  EXPECT_EQ(inflate_limited(stream, 1 << 20, DeflateWrapper::Zlib), data);
  stream.back() ^= 0xFF;  // the Adler-32 check
  EXPECT_FALSE(inflate_limited(stream, 1 << 20, DeflateWrapper::Zlib));
  EXPECT_EQ(inflate_limited(stream, 4999, DeflateWrapper::Zlib)->size(), 4999u);
}

}  // namespace
}  // namespace skein
