// Blocks of Huffman-coded literals and back-copies, each block with its own three codes: a code
// for code lengths, the symbol code (literals, copy lengths, the end) and the distance code.
#include "readers/hus_decompress.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pattern/cursor.h"

namespace skein {

namespace {

constexpr unsigned kPeekBits = 16;
constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kLongestExtendedLength = 20;
constexpr std::uint32_t kEndSymbol = 510;
constexpr std::uint32_t kFirstCopySymbol = 256;
constexpr std::uint32_t kCopyLengthBias = 253;
constexpr int kLookupMiss = -1;

constexpr std::string_view kTooWide = "a HUS Huffman table too wide";
constexpr std::string_view kLookupOutOfRange = "a HUS Huffman lookup out of range";
constexpr std::string_view kCopyOutOfRange = "a HUS copy out of range (IndexError)";

// Most significant bit first. Bytes past the end read as zero, so a stream that stops in the
// middle of a code decodes as if padded; the caller decides when the stream is over.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}

  // n is at most 32: distance extra bits reach 30, beyond any 16-bit reader.
  std::uint32_t peek(unsigned n) const {
    if (n == 0) return 0;
    std::uint64_t byte = pos_ >> 3;
    std::uint64_t word = 0;
    if (byte < data_.size() && data_.size() - byte >= 8) {
      std::memcpy(&word, data_.data() + byte, 8);
      word = __builtin_bswap64(word);
    } else {
      for (std::uint64_t k = 0; k < 8; ++k)
        word = (word << 8) | (byte + k < data_.size() ? data_[byte + k] : 0u);
    }
    word <<= (pos_ & 7);
    return static_cast<std::uint32_t>(word >> (64 - n));
  }
  std::uint32_t read(unsigned n) {
    std::uint32_t v = peek(n);
    pos_ += n;
    return v;
  }
  void skip(unsigned n) { pos_ += n; }
  bool exhausted() const { return pos_ >= 8 * static_cast<std::uint64_t>(data_.size()); }

 private:
  std::span<const std::uint8_t> data_;
  std::uint64_t pos_ = 0;
};

// A code that is either one symbol for every position (no bits read) or a table.
struct Code {
  bool single = false;
  std::uint32_t symbol = 0;
  HusHuffmanTable table;
};

// Rebuilds into the same storage every block: the tables of a stream change per block, their
// capacity need not.
Result<void> build_table(std::span<const std::uint8_t> lengths, HusHuffmanTable& t,
                         std::vector<std::uint16_t>& ordered) {
  std::array<std::uint32_t, kMaxCodeLength + 2> first{};  // per length, then one past the last
  unsigned width = 0;
  for (std::uint8_t l : lengths) {
    if (l > kMaxCodeLength) return fallback(kTooWide);
    width = std::max<unsigned>(width, l);
    first[l + 1] += 1;
  }
  t.lengths.assign(lengths.begin(), lengths.end());
  t.width = width;
  t.lookup.clear();
  // Symbols ordered by length, then by symbol: one counting pass instead of a scan per length.
  first[1] = 0;
  for (unsigned l = 1; l <= width; ++l)
    first[l + 1] += first[l];
  ordered.resize(first[width + 1]);
  std::array<std::uint32_t, kMaxCodeLength + 2> next = first;
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
    if (lengths[symbol] != 0) ordered[next[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
  // Lengths that overfill the code space would otherwise make a list far past 2^width; what
  // lies past it could never be looked up anyway.
  const std::size_t room = std::size_t{1} << width;
  for (unsigned length = 1; length <= width; ++length) {
    const std::size_t copies = std::size_t{1} << (width - length);
    for (std::uint32_t k = first[length]; k < first[length + 1]; ++k) {
      const std::size_t n = std::min(copies, room - t.lookup.size());
      t.lookup.insert(t.lookup.end(), n, ordered[k]);
      if (t.lookup.size() == room) return {};
    }
  }
  return {};
}

int decode(BitReader& bits, const Code& code) {
  if (code.single) return static_cast<int>(code.symbol);
  const HusHuffmanTable& t = code.table;
  std::uint32_t index = bits.peek(kPeekBits) >> (kPeekBits - t.width);
  if (index >= t.lookup.size()) return kLookupMiss;
  std::uint16_t symbol = t.lookup[index];
  bits.skip(t.lengths[symbol]);
  return symbol;
}

// Three bits; a 7 grows by one for each further 1-bit, up to 20.
std::uint8_t read_extended_length(BitReader& bits) {
  unsigned n = bits.read(3);
  if (n == 7) {
    while (n < kLongestExtendedLength && bits.read(1) == 1)
      ++n;
  }
  return static_cast<std::uint8_t>(n);
}

struct Block {
  Code lengths;
  Code symbols;
  Code distances;
  std::vector<std::uint8_t> scratch;
  std::vector<std::uint16_t> ordered;
};

// The length code and the distance code share this form; only the length code has the 2-bit
// run of zero lengths after its third entry, read there even when there is no fourth entry.
Result<void> read_small_code(BitReader& bits, Code& code, Block& block, bool skip_after_third) {
  std::vector<std::uint8_t>& scratch = block.scratch;
  unsigned count = bits.read(5);
  code.single = count == 0;
  if (code.single) {
    code.symbol = bits.read(5);
    return {};
  }
  scratch.assign(count, 0);
  for (unsigned i = 0; i < count;) {
    scratch[i] = read_extended_length(bits);
    ++i;
    if (skip_after_third && i == 3) i += bits.read(2);
  }
  return build_table(scratch, code.table, block.ordered);
}

Result<void> read_symbol_code(BitReader& bits, Block& block) {
  unsigned count = bits.read(9);
  Code& code = block.symbols;
  code.single = count == 0;
  if (code.single) {
    code.symbol = bits.read(9);
    return {};
  }
  std::vector<std::uint8_t>& lengths = block.scratch;
  lengths.assign(count, 0);
  for (unsigned i = 0; i < count;) {
    int m = decode(bits, block.lengths);
    if (m == kLookupMiss) return fallback(kLookupOutOfRange);
    if (m == 0)
      i += 1;
    else if (m == 1)
      i += bits.read(4) + 3;
    else if (m == 2)
      i += bits.read(9) + 20;
    else
      lengths[i++] = static_cast<std::uint8_t>(m - 2);
  }
  return build_table(lengths, code.table, block.ordered);
}

Result<std::uint32_t> read_block_header(BitReader& bits, Block& block) {
  std::uint32_t size = bits.read(16);
  TRY(read_small_code(bits, block.lengths, block, true));
  TRY(read_symbol_code(bits, block));
  TRY(read_small_code(bits, block.distances, block, false));
  return size;
}

// Copies reach back from the end of what is unpacked so far. A copy at least as long as its
// distance repeats what it has just written; one that starts before the first value wraps to
// the end once, as a negative index would. A shorter copy is a slice whose bounds are clamped.
bool copy_back(std::vector<std::uint8_t>& out, std::int64_t back, std::int64_t length) {
  const std::int64_t size = static_cast<std::int64_t>(out.size());
  const std::int64_t start = size - back;
  if (length >= back) {
    if (start >= 0) {
      out.resize(static_cast<std::size_t>(size + length));
      std::uint8_t* p = out.data();
      for (std::int64_t j = 0; j < length; ++j)
        p[size + j] = p[start + j];
      return true;
    }
    for (std::int64_t j = 0; j < length; ++j) {
      std::int64_t current = size + j;
      std::int64_t index = start + j;
      if (index < 0) index += current;
      if (index < 0 || index >= current) return false;
      std::uint8_t v = out[static_cast<std::size_t>(index)];
      out.push_back(v);
    }
    return true;
  }
  auto bound = [size](std::int64_t i) {
    if (i < 0) i += size;
    return std::clamp<std::int64_t>(i, 0, size);
  };
  std::int64_t from = bound(start), to = bound(start + length);
  if (to > from) {
    out.resize(static_cast<std::size_t>(size + to - from));
    std::copy(out.begin() + from, out.begin() + to, out.begin() + size);
  }
  return true;
}

// A block of one symbol whose copy needs no distance bits gives its symbols without reading.
bool takes_no_bits(const Block& block) {
  if (!block.symbols.single) return false;
  if (block.symbols.symbol < kFirstCopySymbol) return true;
  return block.distances.single && block.distances.symbol <= 1;
}

}  // namespace

Result<HusHuffmanTable> hus_huffman_table(std::span<const std::uint8_t> lengths) {
  HusHuffmanTable t;
  std::vector<std::uint16_t> ordered;
  TRY(build_table(lengths, t, ordered));
  return t;
}

Result<std::vector<std::uint8_t>> hus_decompress(std::span<const std::uint8_t> data,
                                                 std::optional<std::uint32_t> expected) {
  if (expected && *expected > kMaxHusStitches) return fallback("a HUS stitch count out of range");
  const std::size_t limit = expected ? *expected : kMaxHusStitches;
  std::vector<std::uint8_t> out;
  // Reserved from the stream's own length, never from the count it claims.
  out.reserve(std::min<std::size_t>(limit + 1, data.size() * 4));
  BitReader bits(data);
  Block block;
  std::uint32_t remaining = 0;
  // The stream is over once its bits are, except for what is left of a block that reads none:
  // its header may end on the last byte.
  while ((!bits.exhausted() || (remaining > 0 && takes_no_bits(block))) && out.size() <= limit) {
    if (remaining == 0) remaining = TRY(read_block_header(bits, block));
    // A block of size 0 still gives the symbol being decoded.
    if (remaining > 0) --remaining;
    int h = decode(bits, block.symbols);
    if (h == kLookupMiss) return fallback(kLookupOutOfRange);
    const auto symbol = static_cast<std::uint32_t>(h);
    if (symbol < kFirstCopySymbol) {
      out.push_back(static_cast<std::uint8_t>(symbol));
      continue;
    }
    if (symbol == kEndSymbol) break;
    int d = decode(bits, block.distances);
    if (d == kLookupMiss) return fallback(kLookupOutOfRange);
    std::int64_t back = 1;
    if (d > 0) {
      const unsigned extra = static_cast<unsigned>(d - 1);
      back = (std::int64_t{1} << extra) + bits.read(extra) + 1;
    }
    if (!copy_back(out, back, static_cast<std::int64_t>(symbol - kCopyLengthBias)))
      return fallback(kCopyOutOfRange);
  }
  return out;
}

}  // namespace skein
