#include "readers/hus.h"

#include <gtest/gtest.h>

#include "kit/bytes.h"
#include "kit/hus.h"
#include "kit/pattern_builder.h"
#include "machfile/dispatch.h"
#include "readers/hus_decompress.h"

namespace skein {
namespace {

using test::BitWriter;
using test::command_letters;
using test::hus_file;
using test::hus_file_of;
using test::hus_stream_of;
using test::HusCode;
using test::HusStitch;
using test::HusStream;
using test::literals_and_end;
using Values = std::vector<std::uint8_t>;

std::string failure(const Result<Values>& r) {
  return r.ok() ? "succeeded" : r.error();
}

// Literals, copy lengths 3 to 6 and the end; distances 0 to 4 and 30.
HusCode copy_symbols() {
  std::vector<unsigned> symbols;
  for (unsigned s = 0; s < 256; ++s)
    symbols.push_back(s);
  for (unsigned length = 3; length <= 6; ++length)
    symbols.push_back(length + 253);
  symbols.push_back(510);
  return HusCode::flat(symbols, 511);
}
HusCode some_distances() {
  return HusCode::flat({0, 1, 2, 3, 4, 30}, 31);
}
HusStream copies_block() {
  HusStream s;
  s.block(1000, copy_symbols(), some_distances());
  return s;
}

TEST(HusHuffmanTable, ShorterCodesFirstThenBySymbol) {
  Values lengths = {2, 1, 3, 3, 0};
  auto t = hus_huffman_table(lengths);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->width, 3u);
  EXPECT_EQ(t->lookup, (std::vector<std::uint16_t>{1, 1, 1, 1, 0, 0, 2, 3}));
  auto empty = hus_huffman_table({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->width, 0u);
  EXPECT_TRUE(empty->lookup.empty());
  Values seventeen = {1, 17};
  EXPECT_EQ(hus_huffman_table(seventeen).error(), "FALLBACK: a HUS Huffman table too wide");
  Values sixteen = {16};
  EXPECT_TRUE(hus_huffman_table(sixteen).ok());
}

TEST(HusHuffmanTable, OverfullLengthsStopAtTheCodeSpace) {
  // 511 one-bit codes beside a 16-bit one would ask for 16 million entries.
  Values lengths(511, 1);
  lengths.push_back(16);
  auto t = hus_huffman_table(lengths);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->lookup.size(), 1u << 16);
  EXPECT_EQ(t->lookup.front(), 0);
  EXPECT_EQ(t->lookup.back(), 1);  // the second one-bit code fills the upper half
}

TEST(HusDecompress, LiteralsUpToTheEndSymbol) {
  Values values = {0x80, 0x81, 0, 255, 7};
  EXPECT_EQ(hus_decompress(hus_stream_of(values), std::nullopt).value(), values);
  // Nothing after the end symbol is read.
  HusStream s;
  s.block(10, literals_and_end(), HusCode::one(0)).literal(1).end().literal(2);
  EXPECT_EQ(hus_decompress(s.bytes(), std::nullopt).value(), (Values{1}));
  EXPECT_EQ(hus_decompress({}, 5).value(), Values{});
}

TEST(HusDecompress, StopsOnceTheOutputHoldsMoreThanExpected) {
  auto stream = hus_stream_of({1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(hus_decompress(stream, 3).value(), (Values{1, 2, 3, 4}));
  EXPECT_EQ(hus_decompress(stream, 0).value(), (Values{1}));
  // A copy may carry it further past the count, but never by more than one copy.
  auto copied = copies_block().literal(9).copy(6, 1).literal(8).bytes();
  EXPECT_EQ(hus_decompress(copied, 1).value(), (Values{9, 9, 9, 9, 9, 9, 9}));
}

TEST(HusDecompress, SingleLengthSymbolReadsNoBits) {
  // Length-code symbol 3 means length 1 for each of the two symbols: one bit per symbol.
  BitWriter w;
  w.put(4, 16).put(0, 5).put(3, 5).put(2, 9).put(0, 5).put(0, 5);
  w.put(1, 1).put(0, 1).put(1, 1).put(1, 1);
  EXPECT_EQ(hus_decompress(w.bytes(), 3).value(), (Values{1, 0, 1, 1}));
}

TEST(HusDecompress, TwoBitSkipAfterTheThirdLength) {
  // The skip is read after the third length even when there is no fourth; the entries it
  // passes over stay 0 and the list goes on after them while there are more.
  struct Case {
    unsigned count;
    Values lengths;  // the entries written: three, then those after the skip
    unsigned skip;
    Values symbol_bits;
    Values out;
  } cases[] = {
      // Three entries and a skip of 3, then a single-symbol code: only the skip keeps it aligned.
      {3, {1, 1, 1}, 3, {}, {65, 65}},
      // Index 3 holds the only length, for length symbol 3: symbol lengths of 1.
      {4, {0, 0, 0, 1}, 0, {0, 0}, {1, 0}},
      // A skip of 1 leaves index 3 at 0; index 4 gives length symbol 4: symbol lengths of 2.
      {5, {0, 0, 0, 1}, 1, {0, 0}, {1, 0}},
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.put(2, 16).put(c.count, 5);
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      w.extended_length(c.lengths[i]);
      if (i == 2) w.put(c.skip, 2);
    }
    if (c.symbol_bits.empty()) {
      w.put(0, 9).put(65, 9).put(0, 5).put(0, 5);
    } else {
      w.put(2, 9);
      for (std::uint8_t bit : c.symbol_bits)
        w.put(bit, 1);
      w.put(0, 5).put(0, 5);
      const unsigned width = c.count == 5 ? 2 : 1;
      w.put(1, width).put(0, width);
    }
    auto out = hus_decompress(w.bytes(), 1);
    ASSERT_TRUE(out.ok()) << c.count << ": " << out.error();
    EXPECT_EQ(out.value(), c.out) << c.count;
  }
}

TEST(HusDecompress, CopiesRepeatWhatTheyHaveJustWritten) {
  auto bytes = copies_block().literal(7).copy(5, 1).end().bytes();
  EXPECT_EQ(hus_decompress(bytes, std::nullopt).value(), (Values{7, 7, 7, 7, 7, 7}));
  bytes = copies_block().literals({1, 2, 3}).copy(4, 2).end().bytes();
  EXPECT_EQ(hus_decompress(bytes, std::nullopt).value(), (Values{1, 2, 3, 2, 3, 2, 3}));
}

TEST(HusDecompress, CopiesThatStartBeforeTheFirstValue) {
  struct Case {
    Values before;
    unsigned length;
    std::uint64_t back;
    Values after;
  } cases[] = {
      // As long as the distance: wraps once to the end, fails past twice the output.
      {{1, 2}, 3, 3, {1, 2, 2, 1, 2}},
      {{1, 2}, 4, 4, {1, 2, 1, 1, 1, 2}},
      // Shorter than the distance: a slice with clamped bounds, possibly empty.
      {{1, 2}, 3, 4, {1, 2, 1}},
      {{1, 2}, 3, 10, {1, 2}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 6, 7, 8}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    auto bytes = copies_block().literals(c.before).copy(c.length, c.back).end().bytes();
    auto out = hus_decompress(bytes, std::nullopt);
    ASSERT_TRUE(out.ok()) << c.length << " back " << c.back << ": " << out.error();
    EXPECT_EQ(out.value(), c.after) << c.length << " back " << c.back;
  }
  for (unsigned back : {5u, 6u}) {
    auto bytes = copies_block().literals({1, 2}).copy(back, back).end().bytes();
    EXPECT_EQ(failure(hus_decompress(bytes, std::nullopt)),
              "FALLBACK: a HUS copy out of range (IndexError)");
  }
  auto first = copies_block().copy(3, 1).bytes();
  EXPECT_EQ(failure(hus_decompress(first, std::nullopt)),
            "FALLBACK: a HUS copy out of range (IndexError)");
}

TEST(HusDecompress, DistancesWithTwentyNineExtraBits) {
  // Distance symbol 30 reads 29 bits; the literal after it decodes only if they were taken.
  const std::uint64_t back = (std::uint64_t{1} << 29) + 123456789 + 1;
  ASSERT_EQ(HusStream::distance_symbol(back), 30u);
  auto bytes = copies_block().literal(9).copy(3, back).literal(8).end().bytes();
  EXPECT_EQ(hus_decompress(bytes, std::nullopt).value(), (Values{9, 8}));
  // A single distance code of 31 reads 30 bits with every copy.
  const std::uint64_t farthest = (std::uint64_t{1} << 31);
  ASSERT_EQ(HusStream::distance_symbol(farthest), 31u);
  HusStream s;
  s.block(5, copy_symbols(), HusCode::one(31)).literal(4).copy(3, farthest).literal(5).end();
  EXPECT_EQ(hus_decompress(s.bytes(), std::nullopt).value(), (Values{4, 5}));
}

TEST(HusDecompress, BlocksEndAfterTheirSizeAndSizeZeroStillGivesOne) {
  HusStream s;
  s.block(0, literals_and_end(), HusCode::one(0)).literal(5);
  s.block(2, copy_symbols(), some_distances()).literal(6).copy(3, 1);
  s.block(1, literals_and_end(), HusCode::one(0)).literal(7);
  s.block(1, literals_and_end(), HusCode::one(0)).end();
  EXPECT_EQ(hus_decompress(s.bytes(), std::nullopt).value(), (Values{5, 6, 6, 6, 6, 7}));
}

TEST(HusDecompress, ALastBlockOfNoBitsEndingOnTheLastByteGivesAllItsSymbols) {
  HusStream probe;
  probe.block(4, HusCode::one(9), HusCode::one(0));
  const std::size_t last_header = probe.bits().bit_count();
  HusStream first;
  first.block(1, literals_and_end(), HusCode::one(0));
  // Nine-bit literals before it, as many as put the last header's end on a byte boundary.
  unsigned n = 1;
  while ((first.bits().bit_count() + 9 * n + last_header) % 8 != 0)
    ++n;
  Values literals;
  for (unsigned i = 1; i <= n; ++i)
    literals.push_back(static_cast<std::uint8_t>(i));

  struct Case {
    HusCode symbols;
    Values tail;
  };
  const auto v = static_cast<std::uint8_t>(n);
  const Case cases[] = {
      {HusCode::one(9), Values{9, 9, 9, 9}},
      {HusCode::one(256), Values(12, v)},  // copies of 3 reaching back 1
  };
  for (const Case& c : cases) {
    HusStream s;
    s.block(static_cast<std::uint16_t>(n), literals_and_end(), HusCode::one(0)).literals(literals);
    s.block(4, c.symbols, HusCode::one(0));
    ASSERT_EQ(s.bits().bit_count() % 8, 0u);
    Values want = literals;
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(hus_decompress(s.bytes(), std::nullopt).value(), want);
  }
}

TEST(HusDecompress, BrokenCodes) {
  // A one-symbol table answers only to a 0 bit.
  HusStream lonely;
  lonely.block(2, HusCode::flat({65}, 66), HusCode::one(0)).literal(65).bits().put(1, 1);
  EXPECT_EQ(failure(hus_decompress(lonely.bytes(), std::nullopt)),
            "FALLBACK: a HUS Huffman lookup out of range");
  // A symbol table whose lengths are all 0 has no entries at all.
  BitWriter w;
  w.put(1, 16).put(0, 5).put(2, 5).put(5, 9).put(0, 5).put(0, 5);
  EXPECT_EQ(failure(hus_decompress(w.bytes(), std::nullopt)),
            "FALLBACK: a HUS Huffman lookup out of range");
  // A length-code length of 17: a 7 and ten 1-bits.
  BitWriter wide;
  wide.put(1, 16).put(1, 5).put(7, 3).ones(10).put(0, 1).put(0, 2);
  EXPECT_EQ(failure(hus_decompress(wide.bytes(), std::nullopt)),
            "FALLBACK: a HUS Huffman table too wide");
  // Twenty 1-bits stop at 20 without a closing 0-bit.
  BitWriter twenty;
  twenty.put(1, 16).put(1, 5).put(7, 3).ones(13);
  EXPECT_EQ(failure(hus_decompress(twenty.bytes(), std::nullopt)),
            "FALLBACK: a HUS Huffman table too wide");
}

// One literal, then blocks of single-symbol codes that copy 258 values for no bits at all.
std::vector<std::uint8_t> bomb_stream(int blocks) {
  HusStream s;
  s.block(1, literals_and_end(), HusCode::one(0)).literal(0x80);
  for (int i = 0; i < blocks; ++i)
    s.block(0xFFFF, HusCode::one(511), HusCode::one(0));
  return s.bytes();
}

TEST(HusDecompress, StitchCountsAreBounded) {
  auto bomb = bomb_stream(2);
  EXPECT_LT(bomb.size(), 300u);
  EXPECT_EQ(failure(hus_decompress(bomb, kMaxHusStitches + 1)),
            "FALLBACK: a HUS stitch count out of range");
  EXPECT_EQ(failure(hus_decompress(bomb, 0xFFFFFFFFu)),
            "FALLBACK: a HUS stitch count out of range");
  auto at_limit = hus_decompress(bomb, kMaxHusStitches);
  ASSERT_TRUE(at_limit.ok());
  EXPECT_GT(at_limit->size(), kMaxHusStitches);
  EXPECT_LE(at_limit->size(), kMaxHusStitches + 258u);
  // Without a count the same bound holds.
  EXPECT_LE(hus_decompress(bomb, std::nullopt)->size(), kMaxHusStitches + 258u);
}

Result<StitchPattern> read_hus_bytes(const std::vector<std::uint8_t>& bytes) {
  return read_machine_file(bytes, "hus");
}

TEST(Hus, ReadsEveryCommand) {
  auto file = hus_file_of({3, 28}, {{0x80, 5, 3},
                                    {0x81, -2, 10},
                                    {0x84, 1, 1},
                                    {0x88, 0, 0},
                                    {0x88, 2, -1},
                                    {0x80, -128, 127},
                                    {0x82, 9, 9},
                                    {0x80, 9, 9}});
  auto p = read_hus_bytes(file);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "sjctjtse");
  const auto jump = command_code(StitchCommand::Jump);
  EXPECT_EQ(p->stitches[0], (Stitch{5, -3, 0}));
  EXPECT_EQ(p->stitches[1], (Stitch{3, -13, jump}));
  EXPECT_EQ(p->stitches[2], (Stitch{4, -14, command_code(StitchCommand::ColorChange)}));
  EXPECT_EQ(p->stitches[3], (Stitch{4, -14, command_code(StitchCommand::Trim)}));
  EXPECT_EQ(p->stitches[4], (Stitch{6, -13, jump}));
  EXPECT_EQ(p->stitches[6], (Stitch{-122, -140, 0}));
  EXPECT_EQ(p->stitches[7], (Stitch{-122, -140, command_code(StitchCommand::End)}));
  ASSERT_EQ(p->threads.size(), 2u);
  EXPECT_EQ(p->threads[0].description, "Red");
  EXPECT_EQ(p->threads[0].catalog, "014");
  EXPECT_EQ(p->threads[0].brand, "Hus");
  EXPECT_EQ(p->threads[1].description, "Light Brown");
  EXPECT_EQ(p->threads[1].color, 0xB5A584u);
}

TEST(Hus, ColorsBeyondThePalette) {
  EXPECT_EQ(read_hus_bytes(hus_file_of({0, 29}, {{0x80, 1, 1}})).error(),
            "FALLBACK: a HUS color out of range");
  EXPECT_EQ(hus_palette().size(), 29u);
  EXPECT_STREQ(hus_palette()[0].name, "Black");
}

TEST(Hus, StitchesStopAtTheShortestStream) {
  auto file = hus_file(3, {}, hus_stream_of({0x80, 0x80, 0x80}), hus_stream_of({1, 1}),
                       hus_stream_of({1, 1, 1}));
  auto p = read_hus_bytes(file);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "sse");
}

TEST(Hus, StreamsOutOfOrderRunToTheEnd) {
  // The command stream comes last but its position is given first: it runs to the end.
  auto commands = hus_stream_of({0x80, 0x81});
  auto xs = hus_stream_of({1, 2});
  auto ys = hus_stream_of({3, 4});
  test::ByteBuilder b;
  const std::uint32_t x_at = 42, y_at = x_at + static_cast<std::uint32_t>(xs.size());
  const std::uint32_t commands_at = y_at + static_cast<std::uint32_t>(ys.size());
  b.fill(4).u32le(2).u32le(0).fill(8).u32le(commands_at).u32le(x_at).u32le(y_at).pad_to(42);
  b.bytes(xs).bytes(ys).bytes(commands);
  auto p = read_hus_bytes(b.take());
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "sje");
  EXPECT_EQ(p->stitches[1], (Stitch{3, -7, command_code(StitchCommand::Jump)}));
}

TEST(Hus, ShortHeadersAndPositionsPastTheEnd) {
  auto file = hus_file_of({1}, {{0x80, 1, 1}});
  for (std::size_t size : {0u, 7u, 12u, 19u, 42u}) {
    std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(read_hus_bytes(cut).error(), "FALLBACK: the file ends early") << size;
  }
  // Streams that lie past the end are empty: only the end is left.
  test::ByteBuilder b;
  b.fill(4).u32le(5).u32le(0).fill(8).u32le(9000).u32le(9100).u32le(9200).pad_to(42);
  auto p = read_hus_bytes(b.take());
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(command_letters(*p), "e");
}

TEST(Hus, AFewKilobytesClaimingFourBillionStitchesAreRefused) {
  // Each stream alone would unpack to thousands of millions of values.
  auto bomb = bomb_stream(300);
  auto file = hus_file(0xFFFFFFFFu, {0}, bomb, bomb, bomb);
  EXPECT_LT(file.size(), 16000u);
  EXPECT_EQ(read_hus_bytes(file).error(), "FALLBACK: a HUS stitch count out of range");
}

}  // namespace
}  // namespace skein
