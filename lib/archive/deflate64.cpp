/*
 * Decodes an enhanced deflate stream into pieces of whatever size the caller asks for, keeping all
 * progress in one State so that a read can stop after any output byte and go on in the next. A
 * loop follows the stage: a block header leads to stored bytes or to Huffman codes, and the end of
 * a block leads back to the header until the block marked last is over. Both kinds of block write
 * to the output and to a 64 KiB ring from which later matches copy. Input passes through a bit
 * buffer, lowest bit first, and stored bytes still in it must go out before any are taken straight
 * from the input. A failure sets stage and text together, and a later read with room for bytes
 * gives that text again.
 */
#include "archive/deflate64.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace skein {

namespace {

constexpr std::string_view kCorrupt = "corrupt deflate stream";
constexpr std::string_view kIncomplete = "incomplete deflate stream";

// A power of two, so that masking wraps a position: 65535 + 1 becomes 0.
constexpr std::uint32_t kWindowSize = 1u << 16;
constexpr std::uint32_t kWindowMask = kWindowSize - 1;
// Codes of up to 10 bits are found in a table of 1024 entries; those of 11 to 15 bits take the
// slower walk in decode().
constexpr unsigned kFastBits = 10;
constexpr unsigned kMaxCodeBits = 15;

// Length codes 257 to 285; the last one is where this format parts from plain deflate: base 3
// with 16 extra bits instead of a fixed 258.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 3};
// Symbol 265 has base 11 and one extra bit, so it means 11 or 12; symbol 285 reaches from 3 to
// 65538.
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Distance codes 0 to 31; codes 30 and 31 reach into the second 32 KiB of the window.
constexpr std::array<std::uint32_t, 32> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
// Code 31 with all 14 extra bits set gives 49153 + 16383 = 65536, exactly the window size.
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                         4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                         10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: short codes by one table look-up, long ones counted bit by bit.
struct Huffman {
  // Symbol 65 with an 8-bit code is stored as 65 << 4 | 8 = 1048. A real entry is never 0, since
  // its length is at least 1.
  std::array<std::uint16_t, 1u << kFastBits> fast{};  // symbol << 4 | length; 0: not short
  std::array<std::uint16_t, kMaxCodeBits + 1> count{};
  // Symbols with a code, ordered by code length and then by value; the slow walk in decode()
  // relies on this order.
  std::array<std::uint16_t, 288> symbol{};

  // False for an over-subscribed code; an incomplete one is kept, and its unused codes fail
  // when they are met.
  bool build(std::span<const std::uint8_t> lengths) {
    count.fill(0);
    fast.fill(0);
    for (std::uint8_t len : lengths)
      ++count[len];
    // Length 0 means the symbol has no code, so it must not take up code space.
    count[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      // Codes still free at this length: each further bit doubles them. Three codes of one bit
      // give 2 - 3 = -1 and are refused; one of one bit and two of two bits end at 0, a full code.
      left = (left << 1) - count[len];
      if (left < 0) return false;
    }
    std::array<std::uint16_t, kMaxCodeBits + 2> offset{};
    for (unsigned len = 1; len <= kMaxCodeBits; ++len)
      offset[len + 1] = offset[len] + count[len];
    std::array<std::uint16_t, kMaxCodeBits + 2> next_code{};
    std::uint32_t code = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      // The first code of each length follows from the shorter ones. With one code of one bit and
      // two of two bits, the two-bit codes start at (0 + 1) << 1 = 2, giving 0, 10 and 11.
      code = (code + count[len - 1]) << 1;
      if (len == 1) code = 0;
      next_code[len] = static_cast<std::uint16_t>(code);
    }
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      unsigned len = lengths[s];
      if (len == 0) continue;
      symbol[offset[len]++] = static_cast<std::uint16_t>(s);
      std::uint32_t c = next_code[len]++;
      if (len > kFastBits) continue;
      // The stream sends codes from their top bit; the table is indexed by the bits as read.
      std::uint32_t reversed = 0;
      for (unsigned i = 0; i < len; ++i)
        reversed |= ((c >> i) & 1u) << (len - 1 - i);
      // Every index whose low bits are the code gets the entry, whatever bits follow it. Code 110
      // reversed is 011, so entries 3, 11, 19 and so on are filled.
      for (std::uint32_t i = reversed; i < (1u << kFastBits); i += 1u << len)
        fast[i] = static_cast<std::uint16_t>(s << 4 | len);
    }
    return true;
  }
};

// Built on first use and then shared by all inflaters. Symbols 286 and 287 get codes only to
// complete the set; decode_coded() refuses them.
const Huffman& fixed_lengths() {
  static const Huffman table = [] {
    std::array<std::uint8_t, 288> lengths{};
    for (int i = 0; i < 144; ++i)
      lengths[i] = 8;
    for (int i = 144; i < 256; ++i)
      lengths[i] = 9;
    for (int i = 256; i < 280; ++i)
      lengths[i] = 7;
    for (int i = 280; i < 288; ++i)
      lengths[i] = 8;
    Huffman h;
    h.build(lengths);
    return h;
  }();
  return table;
}

const Huffman& fixed_distances() {
  static const Huffman table = [] {
    std::array<std::uint8_t, 32> lengths;
    lengths.fill(5);
    Huffman h;
    h.build(lengths);
    return h;
  }();
  return table;
}

enum class Stage : std::uint8_t { BlockHeader, Stored, Coded, Done, Failed };

}  // namespace

struct Deflate64Inflater::State {
  explicit State(InflateInput& in) : input(&in), window(new std::uint8_t[kWindowSize]) {}

  InflateInput* input;
  // Its contents start out unset. The check of each distance against total_out keeps a match from
  // reading bytes that were never written.
  std::unique_ptr<std::uint8_t[]> window;
  std::uint32_t window_pos = 0;
  std::uint64_t total_out = 0;

  // The unread part of the last piece from next(). It isn't copied, so its bytes must stay in
  // place until next() is called again.
  const std::uint8_t* in_cur = nullptr;
  const std::uint8_t* in_end = nullptr;
  bool input_ended = false;
  // The next bit of the stream is the lowest. Above bit_count there may already be bits of the
  // byte at in_cur, so only bit_count tells what may be used.
  std::uint64_t bits = 0;
  unsigned bit_count = 0;

  Stage stage = Stage::BlockHeader;
  bool last_block = false;
  std::uint32_t stored_left = 0;
  // What remains of a match that didn't fit the caller's buffer; the next read goes on with it
  // before decoding another symbol.
  std::uint32_t match_left = 0;
  std::uint32_t match_distance = 0;
  std::string error;

  Huffman dynamic_lengths;
  Huffman dynamic_distances;
  const Huffman* lengths = nullptr;
  const Huffman* distances = nullptr;

  bool fail_with(std::string_view text) {
    // The first text wins, so an input's own failure isn't replaced by the "incomplete" that
    // take() reports on the way out.
    if (error.empty()) error = text;
    stage = Stage::Failed;
    return false;
  }

  // False at the end of the input, or with `error` set when the input failed.
  bool pull() {
    if (input_ended) return false;
    auto piece = input->next();
    if (!piece.ok()) return fail_with(piece.error());
    if (piece->empty()) {
      input_ended = true;
      return false;
    }
    in_cur = piece->data();
    in_end = piece->data() + piece->size();
    return true;
  }

  // Tops the bit buffer up to at least `want` bits where the input has them.
  void fill(unsigned want) {
    while (bit_count < want) {
      if (in_end - in_cur >= 8) {
        std::uint64_t v;
        std::memcpy(&v, in_cur, 8);
        bits |= v << bit_count;
        // Only whole bytes that fit are counted. With 13 bits held, 6 bytes are passed and the
        // count becomes 13 | 56 = 61. The bits loaded beyond that are loaded again later with the
        // same values, so the OR changes nothing.
        in_cur += (63 - bit_count) >> 3;
        bit_count |= 56;
        return;
      }
      if (in_cur == in_end) {
        // An ended or failed input leaves fewer bits than asked for, so callers must check
        // bit_count afterwards.
        if (!pull()) return;
        continue;
      }
      bits |= static_cast<std::uint64_t>(*in_cur++) << bit_count;
      bit_count += 8;
    }
  }

  bool take(unsigned n, std::uint32_t& out) {
    if (n == 0) {
      out = 0;
      return true;
    }
    if (bit_count < n) fill(n);
    if (bit_count < n) return fail_with(kIncomplete);
    out = static_cast<std::uint32_t>(bits & ((1ull << n) - 1));
    bits >>= n;
    bit_count -= n;
    return true;
  }

  bool decode(const Huffman& h, std::uint32_t& out) {
    // Near the end of the input fewer than 15 bits may be left, which is no error yet: the last
    // code may be shorter. The length is checked against bit_count once it is known.
    if (bit_count < kMaxCodeBits) fill(kMaxCodeBits);
    if (stage == Stage::Failed) return false;
    std::uint16_t e = h.fast[bits & ((1u << kFastBits) - 1)];
    if (e != 0) {
      unsigned len = e & 15u;
      if (len > bit_count) return fail_with(kIncomplete);
      bits >>= len;
      bit_count -= len;
      out = e >> 4;
      return true;
    }
    // Walks the lengths upwards, with `first` the first code of the length and `index` its place
    // in `symbol`. For codes 0, 10 and 11, reading 11 fails at length 1, then has code 3, first 2
    // and index 1, and so gives symbol[2].
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      if (len > bit_count) return fail_with(kIncomplete);
      code |= static_cast<int>((bits >> (len - 1)) & 1u);
      int count = h.count[len];
      if (code - count < first) {
        bits >>= len;
        bit_count -= len;
        out = h.symbol[index + (code - first)];
        return true;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return fail_with(kCorrupt);
  }

  bool read_dynamic_tables() {
    std::uint32_t hlit, hdist, hclen;
    if (!take(5, hlit) || !take(5, hdist) || !take(4, hclen)) return false;
    // At least 257 lengths, so the end-of-block symbol 256 is always among them; at most 288, and
    // 32 for distances, which is what `all` holds.
    hlit += 257;
    hdist += 1;
    hclen += 4;
    std::array<std::uint8_t, 19> code_lengths{};
    for (std::uint32_t i = 0; i < hclen; ++i) {
      std::uint32_t v;
      if (!take(3, v)) return false;
      code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(v);
    }
    Huffman code_length_code;
    if (!code_length_code.build(code_lengths)) return fail_with(kCorrupt);
    std::array<std::uint8_t, 288 + 32> all{};
    std::uint32_t n = 0;
    // Both sets of lengths are one run, so a repeat may begin in the first and end in the second.
    while (n < hlit + hdist) {
      std::uint32_t sym;
      if (!decode(code_length_code, sym)) return false;
      if (sym < 16) {
        all[n++] = static_cast<std::uint8_t>(sym);
        continue;
      }
      std::uint32_t repeat, value = 0;
      if (sym == 16) {
        if (n == 0) return fail_with(kCorrupt);
        value = all[n - 1];
        if (!take(2, repeat)) return false;
        repeat += 3;
      } else if (sym == 17) {
        if (!take(3, repeat)) return false;
        repeat += 3;
      } else {
        if (!take(7, repeat)) return false;
        repeat += 11;
      }
      // Checked before writing, since a repeat of up to 138 could otherwise run past the lengths
      // announced.
      if (n + repeat > hlit + hdist) return fail_with(kCorrupt);
      while (repeat-- > 0)
        all[n++] = static_cast<std::uint8_t>(value);
    }
    // A block that can't end is no block.
    if (all[256] == 0) return fail_with(kCorrupt);
    // A distance set without any code is accepted, as a block of literals alone needs none; a
    // match in such a block then fails in decode().
    if (!dynamic_lengths.build(std::span(all.data(), hlit)) ||
        !dynamic_distances.build(std::span(all.data() + hlit, hdist)))
      return fail_with(kCorrupt);
    lengths = &dynamic_lengths;
    distances = &dynamic_distances;
    return true;
  }

  bool read_block_header() {
    // The end is only noticed here, when a read with room left comes back for another header.
    if (last_block) {
      stage = Stage::Done;
      return true;
    }
    std::uint32_t final_bit, type;
    if (!take(1, final_bit) || !take(2, type)) return false;
    last_block = final_bit != 0;
    switch (type) {
      case 0: {
        std::uint32_t skip, len, nlen;
        // The buffer is filled by whole bytes, so bit_count % 8 is what remains of the current
        // byte. After a 3-bit header at the start of a byte, 5 bits are skipped.
        if (!take(bit_count % 8, skip) || !take(16, len) || !take(16, nlen)) return false;
        if ((len ^ 0xFFFFu) != nlen) return fail_with(kCorrupt);
        stored_left = len;
        stage = Stage::Stored;
        return true;
      }
      case 1:
        lengths = &fixed_lengths();
        distances = &fixed_distances();
        stage = Stage::Coded;
        return true;
      case 2:
        if (!read_dynamic_tables()) return false;
        stage = Stage::Coded;
        return true;
      default:
        return fail_with(kCorrupt);
    }
  }

  void put(std::uint8_t b, std::uint8_t* out, std::size_t& produced) {
    window[window_pos] = b;
    window_pos = (window_pos + 1) & kWindowMask;
    out[produced++] = b;
  }

  bool copy_stored(std::uint8_t* out, std::size_t size, std::size_t& produced) {
    while (stored_left > 0 && produced < size) {
      // Whole bytes left in the bit buffer come first; the buffer is byte-aligned here.
      if (bit_count >= 8) {
        put(static_cast<std::uint8_t>(bits & 0xFF), out, produced);
        bits >>= 8;
        bit_count -= 8;
        --stored_left;
        continue;
      }
      // The buffer may hold look-ahead bits of bytes that are now taken whole from the input.
      bits = 0;
      if (in_cur == in_end && !pull())
        return stage == Stage::Failed ? false : fail_with(kIncomplete);
      std::size_t n = std::min({static_cast<std::size_t>(in_end - in_cur), size - produced,
                                static_cast<std::size_t>(stored_left)});
      for (std::size_t i = 0; i < n; ++i)
        put(in_cur[i], out, produced);
      in_cur += n;
      stored_left -= static_cast<std::uint32_t>(n);
    }
    // Also reached at once for a stored block of length 0, which is valid and gives no bytes.
    if (stored_left == 0) stage = Stage::BlockHeader;
    return true;
  }

  void copy_match(std::uint8_t* out, std::size_t size, std::size_t& produced) {
    std::size_t n = std::min<std::size_t>(match_left, size - produced);
    match_left -= static_cast<std::uint32_t>(n);
    total_out += n;
    while (n > 0) {
      // Found anew for each piece, so a match longer than its distance repeats itself: distance 3
      // and length 7 copy 3, 3 and 1 bytes, the later pieces reading what the earlier ones wrote.
      // At position 10, distance 20 wraps to 65526.
      std::uint32_t from = (window_pos - match_distance) & kWindowMask;
      // Pieces that wrap neither end of the window and are no longer than the distance, so
      // that source and target never overlap (at 64 KiB back they are the same bytes).
      std::size_t piece =
          std::min<std::size_t>({n, kWindowSize - from, kWindowSize - window_pos, match_distance});
      std::memmove(window.get() + window_pos, window.get() + from, piece);
      std::memcpy(out + produced, window.get() + window_pos, piece);
      window_pos = (window_pos + static_cast<std::uint32_t>(piece)) & kWindowMask;
      produced += piece;
      n -= piece;
    }
  }

  bool decode_coded(std::uint8_t* out, std::size_t size, std::size_t& produced) {
    while (produced < size) {
      if (match_left > 0) {
        copy_match(out, size, produced);
        continue;
      }
      std::uint32_t sym;
      if (!decode(*lengths, sym)) return false;
      if (sym < 256) {
        put(static_cast<std::uint8_t>(sym), out, produced);
        ++total_out;
        continue;
      }
      if (sym == 256) {
        stage = Stage::BlockHeader;
        return true;
      }
      if (sym > 285) return fail_with(kCorrupt);
      std::uint32_t extra, dsym, dextra;
      if (!take(kLengthExtra[sym - 257], extra)) return false;
      std::uint32_t length = kLengthBase[sym - 257] + extra;
      if (!decode(*distances, dsym)) return false;
      if (dsym >= kDistanceBase.size()) return fail_with(kCorrupt);
      if (!take(kDistanceExtra[dsym], dextra)) return false;
      std::uint32_t distance = kDistanceBase[dsym] + dextra;
      // After 5 bytes of output a distance of 6 would point before the start of the data.
      if (distance > total_out || distance > kWindowSize) return fail_with(kCorrupt);
      match_left = length;
      match_distance = distance;
    }
    return true;
  }

  // An empty `out` returns 0 without touching the input. A failure part way gives only the error,
  // not the count of bytes already written to `out`.
  Result<std::size_t, std::string> read(std::span<std::uint8_t> out) {
    std::size_t produced = 0;
    while (produced < out.size()) {
      bool ok = true;
      switch (stage) {
        case Stage::BlockHeader:
          ok = read_block_header();
          break;
        case Stage::Stored: {
          std::size_t before = produced;
          ok = copy_stored(out.data(), out.size(), produced);
          // put() doesn't count towards total_out, so stored bytes are added here; later matches
          // may reach back into them.
          total_out += produced - before;
          break;
        }
        case Stage::Coded:
          ok = decode_coded(out.data(), out.size(), produced);
          break;
        case Stage::Done:
          return produced;
        case Stage::Failed:
          return fail(error);
      }
      if (!ok) return fail(error);
    }
    return produced;
  }
};

Deflate64Inflater::Deflate64Inflater(InflateInput& input)
    : state_(std::make_unique<State>(input)) {}
// Only the pointer moves and the State stays where it is, so `lengths` and `distances` still point
// at its own tables. The inflater moved from has no State and must not be read.
Deflate64Inflater::Deflate64Inflater(Deflate64Inflater&&) noexcept = default;
Deflate64Inflater& Deflate64Inflater::operator=(Deflate64Inflater&&) noexcept = default;
Deflate64Inflater::~Deflate64Inflater() = default;

Result<std::size_t, std::string> Deflate64Inflater::read(std::span<std::uint8_t> out) {
  return state_->read(out);
}

// Still false when the last byte of data just filled the caller's buffer; it turns true once a
// later read with room meets the end.
bool Deflate64Inflater::finished() const {
  return state_->stage == Stage::Done;
}

}  // namespace skein
