/*
 * Runs the one-shot inflate_bounded and the pull-style Inflater against streams that zlib's own
 * deflate makes. A fixed pattern of 100,000 bytes is compressed in the raw, zlib and gzip formats
 * before the tests run, and the cases cut, spoil or join those streams, so that a successful
 * result can be checked as a prefix of the pattern. The table test crosses output limits with
 * short input and checks the fault that comes back. The streaming tests feed an Inflater from
 * small input classes, which hand over the bytes singly or as one piece, and read until a count of
 * zero marks the end.
 */
#include "codec/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>

namespace skein {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes that deflate packs only a little, so that a cut stream still holds some output.
Bytes counting(std::size_t n) {
  Bytes out(n);
  // Stepping by 7 visits all 256 byte values, and i / 251 shifts the sequence so that it doesn't
  // repeat every 256 bytes: byte 0 is 0, while byte 256 is 1792 + 1 = 1793, which is 1 modulo 256.
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return out;
}

// Makes a whole stream with a single deflate call and gives back no bytes if zlib refuses to
// start.
Bytes compress(std::span<const std::uint8_t> data, InflateFormat format) {
  // The window bits also pick the wrapper: negative means bare deflate data, a plain value adds
  // the zlib header and Adler-32, and 16 more selects gzip. With MAX_WBITS at 15 the three values
  // are -15, 15 and 31.
  const int bits = format == InflateFormat::Raw    ? -MAX_WBITS
                   : format == InflateFormat::Zlib ? MAX_WBITS
                                                   : 16 + MAX_WBITS;
  z_stream zs{};
  // Deflate fails only on bad arguments or memory; a short stream here shows in every case.
  if (deflateInit2(&zs, 6, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound covers the largest output that one Z_FINISH call can produce, so the stream ends
  // in that call and no loop has to enlarge the buffer.
  Bytes out(deflateBound(&zs, data.size()) + 32);
  zs.next_in = const_cast<Bytef*>(data.data());
  // zlib counts in uInt, so this cast holds for the 100,000 bytes used here but would cut a length
  // of 4 GiB or more.
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // Until here the vector has its worst-case length; total_out is what deflate really wrote.
  // Without the cut, zero bytes would trail each stream.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The first argument is a copy, so joining onto one of the shared constants leaves that constant
// as it was.
Bytes join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Constants in one source file are initialised in the order they stand. The pattern has to come
// before the streams made from it, and kZlib before kZlibBadCheck, or the later ones would be
// built from empty vectors.
const Bytes kData = counting(100'000);
const std::size_t kSize = kData.size();
const Bytes kRaw = compress(kData, InflateFormat::Raw);
const Bytes kZlib = compress(kData, InflateFormat::Zlib);
const Bytes kGzip = compress(kData, InflateFormat::GzipMembers);
// The members hold 40,000 and 60,000 bytes, so a limit of 50,000 falls inside the second one.
const Bytes kTwoMembers =
    join(compress(std::span(kData).first(40'000), InflateFormat::GzipMembers),
         compress(std::span(kData).subspan(40'000), InflateFormat::GzipMembers));
// The deflate data stays whole and just the last byte differs, so the full output exists before
// the mismatch can be noticed. A read cut earlier by its limit doesn't get that far.
const Bytes kZlibBadCheck = [] {
  Bytes b = kZlib;
  b.back() ^= 0xFF;  // the Adler-32 trailer
  return b;
}();

// One row of the table. A row with a fault ignores size; a row with neither expects a success
// whose length is less than the whole pattern.
struct Case {
  const char* what;
  InflateFormat format;
  Bytes input;
  std::size_t limit;
  AtLimit at_limit;
  ShortInput short_input;
  std::optional<InflateFault> fault;  // none: a success
  std::optional<std::size_t> size;    // of the output, a prefix of kData; none: some shorter one
};

TEST(InflateBounded, LimitsShortStreamsGarbageAndMembers) {
  using enum InflateFormat;
  // Both answers have a Fail of their own.
  constexpr AtLimit FailPast = AtLimit::Fail, Cut = AtLimit::Cut;
  constexpr ShortInput FailShort = ShortInput::Fail, Keep = ShortInput::Keep;
  using enum InflateFault;
  // Half of the compressed bytes decode to some output but lack the end of the stream.
  const Bytes cut_raw(kRaw.begin(), kRaw.begin() + static_cast<std::ptrdiff_t>(kRaw.size() / 2));
  const Bytes cut_gzip(kGzip.begin(), kGzip.end() - 4);  // the length trailer missing
  // A limit equal to the output must succeed with either answer, and one byte less parts them:
  // 99,999 fails with OverLimit or gives 99,999 bytes. The hand-made inputs break one rule each:
  // 0x07 sets the final bit and the reserved block type 3; 0x78 0x00 is 30720, which leaves 30
  // when divided by 31 where a zlib header must leave 0; and the gzip header with 0x07 names a
  // method other than deflate's 8.
  const std::vector<Case> cases = {
      {"under the limit", Raw, kRaw, 1'000'000, FailPast, FailShort, {}, kSize},
      {"exactly the limit, failing past it", Raw, kRaw, kSize, FailPast, FailShort, {}, kSize},
      {"exactly the limit, cutting at it", Raw, kRaw, kSize, Cut, FailShort, {}, kSize},
      {"one byte past, failing", Raw, kRaw, kSize - 1, FailPast, FailShort, OverLimit, {}},
      {"one byte past, cutting", Raw, kRaw, kSize - 1, Cut, FailShort, {}, kSize - 1},
      {"well past, cutting", Raw, kRaw, 1000, Cut, FailShort, {}, 1000},
      {"a zero limit cuts to nothing", Raw, kRaw, 0, Cut, FailShort, {}, 0},
      {"a zero limit fails on any output", Raw, kRaw, 0, FailPast, FailShort, OverLimit, {}},
      {"zlib", Zlib, kZlib, kSize, FailPast, FailShort, {}, kSize},
      {"zlib, one byte past, failing", Zlib, kZlib, kSize - 1, FailPast, FailShort, OverLimit, {}},
      {"a broken check fails", Zlib, kZlibBadCheck, kSize, FailPast, Keep, Corrupt, {}},
      {"a cut stream never reaches the check",
       Zlib,
       kZlibBadCheck,
       kSize - 1,
       Cut,
       Keep,
       {},
       kSize - 1},
      {"gzip", GzipMembers, kGzip, kSize, FailPast, FailShort, {}, kSize},
      {"gzip, one byte past, cutting",
       GzipMembers,
       kGzip,
       kSize - 1,
       Cut,
       FailShort,
       {},
       kSize - 1},
      {"truncated, failing", Raw, cut_raw, 1'000'000, FailPast, FailShort, Incomplete, {}},
      {"truncated, keeping what it held", Raw, cut_raw, 1'000'000, FailPast, Keep, {}, {}},
      {"truncated gzip trailer",
       GzipMembers,
       cut_gzip,
       1'000'000,
       FailPast,
       FailShort,
       Incomplete,
       {}},
      {"reserved block type", Raw, Bytes{0x07, 0, 0}, 100, Cut, Keep, Corrupt, {}},
      {"stored block without its lengths", Raw, join({0x00}, kRaw), 100, Cut, Keep, Corrupt, {}},
      {"not a zlib header", Zlib, Bytes{0x78, 0x00, 1, 2}, 100, FailPast, FailShort, Corrupt, {}},
      {"gzip magic then garbage",
       GzipMembers,
       Bytes{0x1F, 0x8B, 0x07, 0, 0, 0},
       100,
       FailPast,
       FailShort,
       Corrupt,
       {}},
      {"gzip magic alone",
       GzipMembers,
       Bytes{0x1F, 0x8B},
       100,
       FailPast,
       FailShort,
       Incomplete,
       {}},
      {"members join", GzipMembers, kTwoMembers, kSize, FailPast, FailShort, {}, kSize},
      {"members join past the limit",
       GzipMembers,
       kTwoMembers,
       kSize - 1,
       FailPast,
       FailShort,
       OverLimit,
       {}},
      {"members cut at the limit", GzipMembers, kTwoMembers, 50'000, Cut, FailShort, {}, 50'000},
      {"a byte after the members is left alone",
       GzipMembers,
       join(kTwoMembers, {'x'}),
       kSize,
       FailPast,
       FailShort,
       {},
       kSize},
      {"bytes that begin no member are left alone",
       GzipMembers,
       join(kGzip, {'<', 's', 'v'}),
       kSize,
       FailPast,
       FailShort,
       {},
       kSize},
      {"a member cut after its magic",
       GzipMembers,
       join(kGzip, {0x1F, 0x8B}),
       kSize,
       FailPast,
       FailShort,
       Incomplete,
       {}},
      {"a broken member after the first",
       GzipMembers,
       join(kGzip, {0x1F, 0x8B, 0x07, 0, 0}),
       kSize,
       FailPast,
       FailShort,
       Corrupt,
       {}},
      {"bytes after a raw stream are left alone",
       Raw,
       join(kRaw, kRaw),
       kSize,
       FailPast,
       FailShort,
       {},
       kSize},
      {"empty input, failing", Raw, Bytes{}, 100, FailPast, FailShort, Incomplete, {}},
      {"empty input, keeping", Raw, Bytes{}, 100, FailPast, Keep, {}, 0},
      {"empty gzip input", GzipMembers, Bytes{}, 100, FailPast, FailShort, Incomplete, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = inflate_bounded(c.input, c.limit, {c.format, c.at_limit, c.short_input});
    // A failing row is finished once its fault matches; there is no output to look at.
    if (c.fault) {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error(), *c.fault);
      continue;
    }
    ASSERT_TRUE(out.ok()) << static_cast<int>(out.error());
    if (c.size)
      EXPECT_EQ(out->size(), *c.size);
    else
      EXPECT_LT(out->size(), kSize);
    EXPECT_LE(out->size(), c.limit);
    // Reads just as many bytes of the pattern as there are in the output, which is what makes a
    // cut result comparable.
    EXPECT_TRUE(std::equal(out->begin(), out->end(), kData.begin()));
  }
}

// The container is a template argument. The pattern starts with a zero byte, so the expected
// string is built from iterators and not from a C string, which would end there.
TEST(InflateBounded, FillsText) {
  auto text = inflate_bounded<std::string>(compress(kData, InflateFormat::Zlib), kSize,
                                           {InflateFormat::Zlib, AtLimit::Fail, ShortInput::Fail});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, std::string(kData.begin(), kData.end()));
}

// Hands out the bytes one at a time, then fails if told to.
class BytewiseInput final : public InflateInput {
 public:
  BytewiseInput(const Bytes& bytes, bool fail_at_end) : bytes_(&bytes), fail_(fail_at_end) {}
  // Each call gives a view of one byte inside the caller's vector, so that vector must outlive
  // this object. An empty span means the end of the input.
  Result<std::span<const std::uint8_t>, std::string> next() override {
    if (at_ < bytes_->size()) return std::span(*bytes_).subspan(at_++, 1);
    // Reached after the last byte has been handed out, so the failure can't hide bytes that came
    // before it.
    if (fail_) return fail(std::string("the disk went away"));
    return std::span<const std::uint8_t>{};
  }

 private:
  const Bytes* bytes_;
  bool fail_;
  std::size_t at_ = 0;
};

// Gathers output until a read gives 0. TRY returns a read's error from here, and the bytes
// gathered so far are dropped.
Result<Bytes, InflateError> read_all(Inflater& inflater) {
  Bytes out;
  // Far smaller than the pattern: 100,000 bytes take at least 129 reads, so the inflater has to
  // carry its state from one call to the next.
  std::array<std::uint8_t, 777> buffer;
  for (;;) {
    auto n = TRY(inflater.read(buffer));
    if (n == 0) return out;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

// The input as one piece.
class WholeInput final : public InflateInput {
 public:
  explicit WholeInput(const Bytes& bytes) : bytes_(&bytes) {}
  Result<std::span<const std::uint8_t>, std::string> next() override {
    // The second call already reports the end.
    if (given_) return std::span<const std::uint8_t>{};
    given_ = true;
    return std::span(*bytes_);
  }

 private:
  const Bytes* bytes_;
  bool given_ = false;
};

TEST(Inflater, OutputHeldBackWhenTheInputIsAllReadStillComes) {
  // zlib can take in the last bytes while a buffer is full, with output still to give: a
  // buffer that ends there must not read as a stream cut short.
  for (const InflateFormat format : {InflateFormat::Raw, InflateFormat::GzipMembers}) {
    const Bytes stream = compress(std::span(kData).first(5000), format);
    // Changing the buffer size moves the place where a buffer fills up against the end of the
    // stream. At 250, for one, the twentieth buffer ends exactly on the last of the 5000 bytes.
    for (std::size_t size = 1; size <= 300; ++size) {
      // Input and inflater both remember their position, so each size needs a new pair.
      WholeInput whole(stream);
      Inflater inflater(whole, format);
      Bytes out;
      Bytes buffer(size);
      for (;;) {
        auto n = inflater.read(buffer);
        ASSERT_TRUE(n.ok()) << size << " bytes at a time, after " << out.size();
        if (*n == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
      }
      ASSERT_EQ(out.size(), 5000u) << size;
      EXPECT_TRUE(std::equal(out.begin(), out.end(), kData.begin()));
    }
  }
}

TEST(Inflater, PullsPiecesAndKeepsAFailure) {
  // Members, and the bytes after them, split at every byte.
  for (const Bytes& tail : {Bytes{}, Bytes{'x'}, Bytes{'x', 'y'}}) {
    const Bytes input = join(kTwoMembers, tail);
    BytewiseInput pieces(input, false);
    Inflater inflater(pieces, InflateFormat::GzipMembers);
    auto out = read_all(inflater);
    ASSERT_TRUE(out.ok()) << tail.size();
    EXPECT_EQ(*out, kData);
    std::array<std::uint8_t, 8> more;
    // A read past the end gives 0 again and doesn't begin on the tail.
    EXPECT_EQ(inflater.read(more).value(), 0u);
  }

  // Without its last ten bytes the stream is unfinished, so the inflater has to ask for more input
  // and meets what the source says at its end: first a failure, then an orderly end.
  const Bytes cut(kRaw.begin(), kRaw.end() - 10);
  BytewiseInput failing(cut, true);
  Inflater broken(failing, InflateFormat::Raw);
  auto out = read_all(broken);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().fault, InflateFault::Input);
  EXPECT_EQ(out.error().detail, "the disk went away");
  std::array<std::uint8_t, 8> more;
  EXPECT_EQ(broken.read(more).error().detail, "the disk went away");

  BytewiseInput ending(cut, false);
  Inflater short_stream(ending, InflateFormat::Raw);
  // The same bytes with an orderly end are a fault of the stream and not of its source.
  EXPECT_EQ(read_all(short_stream).error().fault, InflateFault::Incomplete);
}

}  // namespace
}  // namespace skein
