/*
 * Drives Deflate64Inflater with compressed, hand-written and broken streams and compares the exact
 * bytes or error text that comes back. PieceInput feeds the decoder and inflate() collects its
 * output; the piece sizes on both sides are chosen separately, so a test can make the decoder
 * pause at awkward points. Expected output is built without the decoder, by repeating in plain
 * code what the matches should copy.
 */
#include "archive/deflate64.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/bytes.h"
#include "kit/deflate64.h"

namespace skein {
namespace {

using test::Deflate64Token;
using test::Deflate64Writer;
using test::literal;
using test::match;

// Hands the stream over in pieces of `piece` bytes, so that codes straddle the pieces.
class PieceInput final : public InflateInput {
 public:
  // Keeps only a view, so the stream's bytes must outlive the reader. A piece of 0 would yield
  // nothing but empty spans.
  PieceInput(std::span<const std::uint8_t> data, std::size_t piece) : data_(data), piece_(piece) {}
  Result<std::span<const std::uint8_t>, std::string> next() override {
    // Clamped to what is left, so the last piece may be short and calls after it return empty
    // spans.
    auto n = std::min(piece_, data_.size() - pos_);
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

// Collects the whole output, or returns the first error and drops what was decoded before it.
Result<std::vector<std::uint8_t>, std::string> inflate(std::span<const std::uint8_t> stream,
                                                       std::size_t in_piece = 1 << 16,
                                                       std::size_t out_piece = 1 << 16) {
  PieceInput input(stream, in_piece);
  Deflate64Inflater inflater(input);
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buf(out_piece);
  for (;;) {
    auto n = inflater.read(buf);
    if (!n.ok()) return fail(n.error());
    // A successful read of zero bytes is the end of the stream, which is why `out_piece` must not
    // be 0.
    if (*n == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  return out;
}

using test::noise_bytes;

TEST(Deflate64, ReachesBackFurtherThanPlainDeflate) {
  // 48 KiB of noise, then the same again: only distances above 32 KiB (codes 30 and 31) find it.
  auto noise = noise_bytes(48 * 1024, 1);
  std::vector<std::uint8_t> data = noise;
  // Copied from `noise`, not from `data` itself, since growing a vector invalidates iterators into
  // it.
  data.insert(data.end(), noise.begin(), noise.end());
  auto stream = test::deflate64_compress(data);
  // Noise hardly shrinks, so two copies sent as literals would take about 98,304 bytes. Staying
  // below 58,982 shows that the second copy went out as matches.
  EXPECT_LT(stream.size(), noise.size() * 12 / 10);
  auto out = inflate(stream);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, data);
}

TEST(Deflate64, LongLengthCodeCarriesSixteenExtraBits) {
  // "ab" then one match of 65,538 bytes (the longest), one of 300 and one of 10 sent through
  // code 285, and a match 65,536 back: the whole window.
  std::vector<Deflate64Token> tokens = {literal('a'),  literal('b'),       match(65538, 2),
                                        match(300, 1), match(10, 7, true), match(5, 65536)};
  // Code 285 means 3 plus a 16-bit extra value here: 65,538 is 3 + 65,535, and the forced 10 is 3
  // + 7.
  auto stream = Deflate64Writer().block(tokens, true).finish();
  std::string expected = "ab";
  while (expected.size() < 2 + 65538)
    expected += expected.substr(expected.size() - 2, 2);
  expected.resize(2 + 65538);
  expected.append(300, expected.back());
  // The match is longer than its distance, so its last three bytes copy ones it has just written;
  // the index is taken afresh as the string grows.
  for (int i = 0; i < 10; ++i)
    expected.push_back(expected[expected.size() - 7]);
  // The string holds 65,850 bytes by now, so the copy starts at index 314 and gives "ababa", which
  // stands out from the run of b's before it.
  for (int i = 0; i < 5; ++i)
    expected.push_back(expected[expected.size() - 65536]);
  auto out = inflate(stream);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(std::string(out->begin(), out->end()), expected);
}

TEST(Deflate64, SameOutputWhateverThePieces) {
  auto noise = noise_bytes(5000, 2);
  std::vector<std::uint8_t> data;
  // Runs of 2,000, 2,090 and so on up to 4,610 bytes, all starting with the same noise, so later
  // runs can be matched at varying distances.
  for (int i = 0; i < 30; ++i)
    data.insert(data.end(), noise.begin(), noise.begin() + 2000 + i * 90);
  auto part = std::span(data).first(40000);
  // Stored, coded and an empty stored block, then a final coded block of the rest.
  auto stream = Deflate64Writer()
                    .stored(std::span(noise).first(3000))
                    .block(std::vector<Deflate64Token>{literal('x'), match(4, 1)})
                    .stored(std::span(noise).first(0))
                    .block(test::deflate64_tokens(part), true)
                    .finish();
  // Sized once and filled in place: growing it by insert makes GCC 12 at -O3 see a write past the
  // first allocation (a false -Wstringop-overflow).
  std::vector<std::uint8_t> expected(3000 + 5 + part.size());
  auto at = std::copy_n(noise.begin(), 3000, expected.begin());
  // One literal and a match of 4 at distance 1 make five x's; the empty stored block adds nothing.
  at = std::fill_n(at, 5, std::uint8_t{'x'});
  std::copy(part.begin(), part.end(), at);
  for (auto [in, out] : {std::pair<std::size_t, std::size_t>{1, 1}, {7, 3}, {1 << 16, 1 << 16}}) {
    auto got = inflate(stream, in, out);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, expected) << in << " " << out;
  }
}

TEST(Deflate64, BrokenStreamsAreRefused) {
  auto good = test::deflate64_compress(noise_bytes(1000, 3));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> stream;
    const char* error;
  };
  // "Incomplete" is expected where input runs out, "corrupt" where the bits themselves are
  // invalid. For example, 0x07 sets the final bit and both type bits, and a stored length of 5
  // needs the complement FA FF after it.
  std::vector<Case> cases = {
      {"no bytes", {}, "incomplete deflate stream"},
      {"cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 500),
       "incomplete deflate stream"},
      {"block type 3", {0x07}, "corrupt deflate stream"},
      {"stored length without its complement",
       {0x01, 0x05, 0x00, 0x00, 0x00},
       "corrupt deflate stream"},
      {"stored block cut short", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a'}, "incomplete deflate stream"},
      {"a match before any output",
       Deflate64Writer().block(std::vector<Deflate64Token>{match(3, 1)}, true).finish(),
       "corrupt deflate stream"},
      {"a match further back than the output",
       Deflate64Writer()
           .block(std::vector<Deflate64Token>{literal('a'), match(3, 2)}, true)
           .finish(),
       "corrupt deflate stream"},
  };
  for (const Case& c : cases) {
    auto out = inflate(c.stream);
    ASSERT_FALSE(out.ok()) << c.what;
    EXPECT_EQ(out.error(), c.error) << c.what;
  }
}

TEST(Deflate64, AFailingInputStopsTheStream) {
  struct Failing final : InflateInput {
    Result<std::span<const std::uint8_t>, std::string> next() override {
      return fail(std::string("Input/output error (os error 5)"));
    }
  } input;
  Deflate64Inflater inflater(input);
  std::array<std::uint8_t, 16> buf;
  EXPECT_EQ(inflater.read(buf).error(), "Input/output error (os error 5)");
  // A read after the failure must report it again: a zero count would look like a normal end to a
  // loop such as the one in inflate().
  EXPECT_EQ(inflater.read(buf).error(), "Input/output error (os error 5)");
}

}  // namespace
}  // namespace skein
