#pragma once
// Writes HUS streams and files for tests and benchmarks: a most-significant-bit-first bit
// writer, canonical codes as the decompressor builds them, and blocks of symbols.

#include <cstdint>
#include <optional>
#include <vector>

namespace skein::test {

class BitWriter {
 public:
  BitWriter& put(std::uint32_t value, unsigned n);  // the low n bits, most significant first
  BitWriter& ones(unsigned n);
  // The 3-bit code length with its run of 1-bits for lengths of 7 and more.
  BitWriter& extended_length(unsigned n);
  std::size_t bit_count() const { return bits_; }
  std::vector<std::uint8_t> bytes() const { return bytes_; }  // the last byte padded with 0

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t bits_ = 0;
};

// A code given by its length per symbol, or a single symbol that takes no bits.
struct HusCode {
  std::vector<std::uint8_t> lengths;
  std::optional<std::uint32_t> single;

  static HusCode one(std::uint32_t symbol);
  // Every listed symbol gets the same length, just long enough; `count` entries in all.
  static HusCode flat(const std::vector<unsigned>& symbols, std::size_t count);
  // Writes a symbol's canonical code: shorter codes first, equal lengths by symbol.
  void put(BitWriter& w, unsigned symbol) const;
};

// Literals 0..255 and the end symbol, all 9 bits long.
HusCode literals_and_end();

class HusStream {
 public:
  // A block header: its size, the length code (one that covers every length up to 16 and
  // both zero runs), then the symbol and distance codes.
  HusStream& block(std::uint16_t size, HusCode symbols, HusCode distances);
  HusStream& literal(std::uint8_t v);
  HusStream& literals(const std::vector<std::uint8_t>& values);
  HusStream& copy(unsigned length, std::uint64_t back);  // length 3..258
  HusStream& end();
  BitWriter& bits() { return w_; }
  std::vector<std::uint8_t> bytes() const { return w_.bytes(); }

  // The distance symbol and its extra bits for a copy reaching `back` values.
  static unsigned distance_symbol(std::uint64_t back);

 private:
  BitWriter w_;
  HusCode symbols_, distances_;
};

// A greedy back-copy encoder: the longest match (up to 256, the longest a table code can say)
// within `window` values, else a literal; a new
// block every `block_symbols` symbols; the end symbol last. Realistic streams for benchmarks.
std::vector<std::uint8_t> hus_compress(const std::vector<std::uint8_t>& values,
                                       std::uint16_t block_symbols = 4096,
                                       std::size_t window = 1024);

// One block of literals and the end symbol, the whole stream.
std::vector<std::uint8_t> hus_stream_of(const std::vector<std::uint8_t>& values);

// A header with the palette indices, then the command, x and y streams in that order.
std::vector<std::uint8_t> hus_file(std::uint32_t stitch_count,
                                   const std::vector<std::uint16_t>& color_indices,
                                   const std::vector<std::uint8_t>& commands,
                                   const std::vector<std::uint8_t>& xs,
                                   const std::vector<std::uint8_t>& ys);

// The three streams of the given stitches (command byte, x, y as the file stores them).
struct HusStitch {
  std::uint8_t command;
  std::int8_t x, y;
};
std::vector<std::uint8_t> hus_file_of(const std::vector<std::uint16_t>& color_indices,
                                      const std::vector<HusStitch>& stitches);

}  // namespace skein::test
