/*
 * Packs literals and back-references into a deflate bit stream with fixed Huffman codes, and finds
 * those back-references in plain data. Tokens flow from the hash search through `block`, which
 * turns each into codes and extra bits, into the shared accumulator that spills whole bytes to the
 * output. Blocks may be chained on one writer, since the bit position carries over between them.
 * The caller marks the last block final, then `finish` hands the bytes over.
 */
#include "kit/deflate64.h"

#include <array>
#include <stdexcept>

namespace skein::test {

namespace {

constexpr std::array<std::uint16_t, 28> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10, 11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43, 51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227};
constexpr std::array<std::uint8_t, 28> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                       2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr std::array<std::uint32_t, 32> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                         4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                         10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

constexpr std::uint32_t kMaxLength = 65538;
constexpr std::uint32_t kMaxDistance = 65536;

}  // namespace

// Fields go in lowest bit first. Fewer than 8 bits stay in the accumulator between calls, and
// `value` must have no bits above `bits`, or they would be ORed into the next field.
void Deflate64Writer::put(std::uint32_t value, unsigned bits) {
  acc_ |= static_cast<std::uint64_t>(value) << count_;
  count_ += bits;
  while (count_ >= 8) {
    out_.push_back(static_cast<std::uint8_t>(acc_));
    acc_ >>= 8;
    count_ -= 8;
  }
}

// Reverses the code so its top bit leaves first through the low-bit-first `put`: the 8-bit code
// 00110000 is put as 00001100.
void Deflate64Writer::put_code(std::uint32_t code, unsigned bits) {
  std::uint32_t reversed = 0;
  for (unsigned i = 0; i < bits; ++i)
    reversed |= ((code >> i) & 1u) << (bits - 1 - i);
  put(reversed, bits);
}

Deflate64Writer& Deflate64Writer::block(std::span<const Deflate64Token> tokens, bool final) {
  put(final ? 1 : 0, 1);
  put(1, 2);
  // The fixed literal/length table: the code length follows from the symbol's range, so no table
  // is sent in the block.
  auto symbol = [this](std::uint32_t s) {
    if (s < 144)
      put_code(0x30 + s, 8);
    else if (s < 256)
      put_code(0x190 + (s - 144), 9);
    else if (s < 280)
      put_code(s - 256, 7);
    else
      put_code(0xC0 + (s - 280), 8);
  };
  for (const Deflate64Token& t : tokens) {
    if (t.distance == 0) {
      symbol(t.value);
      continue;
    }
    if (t.value < 3 || t.value > kMaxLength || t.distance > kMaxDistance)
      throw std::invalid_argument("match out of range");
    // Length 258 still fits code 284 (227 + 31). Longer ones need 285, whose 16 extra bits hold
    // the length less 3, up to 65538.
    if (t.long_code || t.value > 258) {
      symbol(285);
      put(t.value - 3, 16);
    } else {
      // The largest base not above the length wins: 100 gives base 99 at index 22, so symbol 279
      // and the value 1 in 4 extra bits.
      std::size_t c = kLengthBase.size() - 1;
      while (kLengthBase[c] > t.value)
        --c;
      symbol(static_cast<std::uint32_t>(257 + c));
      put(t.value - kLengthBase[c], kLengthExtra[c]);
    }
    std::size_t d = kDistanceBase.size() - 1;
    while (kDistanceBase[d] > t.distance)
      --d;
    put_code(static_cast<std::uint32_t>(d), 5);
    put(t.distance - kDistanceBase[d], kDistanceExtra[d]);
  }
  symbol(256);
  return *this;
}

Deflate64Writer& Deflate64Writer::stored(std::span<const std::uint8_t> bytes, bool final) {
  if (bytes.size() > 0xFFFF) throw std::invalid_argument("stored block too long");
  put(final ? 1 : 0, 1);
  put(0, 2);
  // The length starts on a byte boundary. After it and its complement the accumulator is empty, so
  // the bytes can be appended straight to the output.
  if (count_ > 0) put(0, 8 - count_);
  auto len = static_cast<std::uint32_t>(bytes.size());
  put(len, 16);
  put(len ^ 0xFFFFu, 16);
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<std::uint8_t> Deflate64Writer::finish() {
  if (count_ > 0) put(0, 8 - count_);
  return std::move(out_);
}

std::vector<Deflate64Token> deflate64_tokens(std::span<const std::uint8_t> data) {
  constexpr unsigned kHashBits = 16;
  // Holds the latest position for each hash of three bytes; UINT32_MAX marks an empty slot.
  std::vector<std::uint32_t> head(1u << kHashBits, UINT32_MAX);
  std::vector<Deflate64Token> tokens;
  auto hash = [&](std::size_t i) {
    std::uint32_t v = data[i] | data[i + 1] << 8 | data[i + 2] << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  std::size_t i = 0;
  while (i < data.size()) {
    if (i + 3 <= data.size()) {
      std::uint32_t h = hash(i);
      std::uint32_t candidate = head[h];
      head[h] = static_cast<std::uint32_t>(i);
      if (candidate != UINT32_MAX && i - candidate <= kMaxDistance) {
        std::size_t len = 0;
        std::size_t most = std::min<std::size_t>(kMaxLength, data.size() - i);
        // Compares the real bytes, so a hash collision ends below 3 and becomes a literal. The
        // source may run into the bytes being matched: "aaaa" gives one literal, then a match of
        // length 3 at distance 1.
        while (len < most && data[candidate + len] == data[i + len])
          ++len;
        if (len >= 3) {
          tokens.push_back(
              match(static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(i - candidate)));
          // Positions inside the match are recorded too, so later data can refer to them, stopping
          // where three bytes no longer remain.
          for (std::size_t k = 1; k < len && i + k + 3 <= data.size(); k += 1)
            head[hash(i + k)] = static_cast<std::uint32_t>(i + k);
          i += len;
          continue;
        }
      }
    }
    tokens.push_back(literal(data[i]));
    ++i;
  }
  return tokens;
}

std::vector<std::uint8_t> deflate64_compress(std::span<const std::uint8_t> data) {
  return Deflate64Writer().block(deflate64_tokens(data), true).finish();
}

}  // namespace skein::test
