#pragma once
// The Huffman-coded, LZ-style compression that HUS files use for each of their three stitch
// streams.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/result.h"

namespace skein {

// A header may claim any stitch count; a larger claim than this is refused rather than trusted,
// so a few kilobytes can never unpack into gigabytes.
inline constexpr std::uint32_t kMaxHusStitches = 1u << 22;

struct HusHuffmanTable {
  std::vector<std::uint8_t> lengths;  // code length per symbol, 0 for an unused symbol
  std::vector<std::uint16_t> lookup;  // symbol per `width`-bit prefix; never above 2^width
  unsigned width = 0;                 // the longest length
};

// Fails with "a HUS Huffman table too wide" for a length above 16.
Result<HusHuffmanTable> hus_huffman_table(std::span<const std::uint8_t> lengths);

// Unpacks one stream. With an expected count it stops once the output holds more values than
// that; a stream that runs out of bits simply ends. Without a count, kMaxHusStitches bounds it.
Result<std::vector<std::uint8_t>> hus_decompress(std::span<const std::uint8_t> data,
                                                 std::optional<std::uint32_t> expected);

}  // namespace skein
