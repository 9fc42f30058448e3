#pragma once
// Writes enhanced-deflate (zip method 9) streams for tests and benchmarks, with fixed Huffman
// codes: literals, matches up to 65,538 bytes long and up to 65,536 bytes back.

#include <cstdint>
#include <span>
#include <vector>

namespace skein::test {

struct Deflate64Token {
  std::uint32_t value = 0;     // a literal byte, or a match's length when distance > 0
  std::uint32_t distance = 0;  // 0 for a literal
  bool long_code = false;      // a match sent through length code 285 whatever its length
};

inline Deflate64Token literal(std::uint8_t b) {
  return {b, 0, false};
}
inline Deflate64Token match(std::uint32_t length, std::uint32_t distance, bool long_code = false) {
  return {length, distance, long_code};
}

// One fixed-code block per call of `block`, the last one marked final by `finish`.
class Deflate64Writer {
 public:
  Deflate64Writer& block(std::span<const Deflate64Token> tokens, bool final = false);
  Deflate64Writer& stored(std::span<const std::uint8_t> bytes, bool final = false);
  std::vector<std::uint8_t> finish();  // pads the last byte

 private:
  void put(std::uint32_t value, unsigned bits);
  void put_code(std::uint32_t code, unsigned bits);  // Huffman codes go top bit first
  std::vector<std::uint8_t> out_;
  std::uint64_t acc_ = 0;
  unsigned count_ = 0;
};

// The data as greedy matches over the whole 64 KiB window.
std::vector<Deflate64Token> deflate64_tokens(std::span<const std::uint8_t> data);
// Those tokens in one final block.
std::vector<std::uint8_t> deflate64_compress(std::span<const std::uint8_t> data);

}  // namespace skein::test
