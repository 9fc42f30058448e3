/*
 * Writes HUS embroidery files and the compressed streams inside them. A `HusStream` block sends
 * its size and code tables, then keeps those codes for the literals, copies and end marker that
 * follow, so `block` must come before them. Symbols 0 to 255 are literals, 256 to 509 copies of 3
 * to 256 values, and 510 the end. The file builders compress commands, x and y as separate streams
 * and place them behind a header that holds their offsets.
 */
#include "kit/hus.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "kit/bytes.h"

namespace skein::test {

// Highest bit first, the opposite of deflate: `put(5, 3)` on an empty writer gives the byte
// 10100000. A fresh zero byte starts whenever the count reaches a multiple of 8, so the last byte
// is already padded.
BitWriter& BitWriter::put(std::uint32_t value, unsigned n) {
  for (unsigned k = n; k-- > 0;) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((value >> k) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
  }
  return *this;
}

BitWriter& BitWriter::ones(unsigned n) {
  for (unsigned k = 0; k < n; ++k)
    put(1, 1);
  return *this;
}

// Lengths below 7 take three bits. From 7 on, one more 1 follows for each step, then a 0 to stop:
// 9 is 111 11 0. At 20, the longest, the stop bit is left out.
BitWriter& BitWriter::extended_length(unsigned n) {
  if (n < 7) return put(n, 3);
  put(7, 3);
  ones(n - 7);
  if (n < 20) put(0, 1);
  return *this;
}

// A code of one symbol costs no bits when used; the symbol is named in the block's tables.
HusCode HusCode::one(std::uint32_t symbol) {
  return {{}, symbol};
}

HusCode HusCode::flat(const std::vector<unsigned>& symbols, std::size_t count) {
  // Every symbol gets the width of the highest index: 19 symbols take 5 bits, 257 take 9. The list
  // must not be empty, and a symbol of `count` or more throws.
  unsigned length = std::max(1u, static_cast<unsigned>(std::bit_width(symbols.size() - 1)));
  HusCode c;
  c.lengths.assign(count, 0);
  for (unsigned s : symbols)
    c.lengths.at(s) = static_cast<std::uint8_t>(length);
  return c;
}

void HusCode::put(BitWriter& w, unsigned symbol) const {
  if (single) {
    if (symbol != *single) throw std::logic_error("symbol not in the single code");
    return;
  }
  // Codes aren't stored but counted up on each call, by length and then by symbol number. Lengths
  // 2, 1, 2 give symbol 1 the code 0, symbol 0 the code 10 and symbol 2 the code 11.
  std::uint32_t code = 0;
  unsigned prev_length = 0;
  unsigned width = *std::max_element(lengths.begin(), lengths.end());
  for (unsigned length = 1; length <= width; ++length) {
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] != length) continue;
      // Moving to a longer length appends zeros to the running code, which keeps any shorter code
      // from being the start of a longer one.
      code <<= (length - prev_length);
      prev_length = length;
      if (s == symbol) {
        w.put(code, length);
        return;
      }
      ++code;
    }
  }
  throw std::logic_error("symbol not in the code");
}

HusCode literals_and_end() {
  std::vector<unsigned> symbols;
  for (unsigned s = 0; s < 256; ++s)
    symbols.push_back(s);
  symbols.push_back(510);
  return HusCode::flat(symbols, 511);
}

namespace {

// Covers m = 0 (zero), 1 and 2 (zero runs) and 3..18 (lengths 1..16), five bits each.
HusCode full_length_code() {
  std::vector<unsigned> all;
  for (unsigned m = 0; m < 19; ++m)
    all.push_back(m);
  return HusCode::flat(all, 19);
}

void put_small_code(BitWriter& w, const HusCode& c, bool skip_after_third) {
  if (c.single) {
    // A count of 0 announces a code of one symbol, which then follows in place of the lengths.
    w.put(0, 5).put(*c.single, 5);
    return;
  }
  w.put(static_cast<std::uint32_t>(c.lengths.size()), 5);
  for (std::size_t i = 0; i < c.lengths.size(); ++i) {
    w.extended_length(c.lengths[i]);
    // Two zero bits say that no lengths are skipped at this point, as all of them are written out.
    if (skip_after_third && i == 2) w.put(0, 2);
  }
}

void put_symbol_code(BitWriter& w, const HusCode& lengths_code, const HusCode& c) {
  if (c.single) {
    w.put(0, 9).put(*c.single, 9);
    return;
  }
  w.put(static_cast<std::uint32_t>(c.lengths.size()), 9);
  for (std::size_t i = 0; i < c.lengths.size();) {
    if (c.lengths[i] != 0) {
      // Shifted by 2, because 0, 1 and 2 stand for runs of zeros: a length of 9 goes out as 11.
      lengths_code.put(w, c.lengths[i] + 2u);
      ++i;
      continue;
    }
    std::size_t run = 0;
    while (i + run < c.lengths.size() && c.lengths[i + run] == 0)
      ++run;
    // Long runs hold 20 to 531 zeros and middle ones 3 to 18. A run of 19 fits neither, so it
    // becomes 18 zeros and a single one. In the code of `literals_and_end`, the 254 unused symbols
    // go out as one run, with 234 in its nine bits.
    if (run >= 20) {
      std::size_t take = std::min<std::size_t>(run, 20 + 511);
      lengths_code.put(w, 2);
      w.put(static_cast<std::uint32_t>(take - 20), 9);
      i += take;
    } else if (run >= 3) {
      std::size_t take = std::min<std::size_t>(run, 3 + 15);
      lengths_code.put(w, 1);
      w.put(static_cast<std::uint32_t>(take - 3), 4);
      i += take;
    } else {
      lengths_code.put(w, 0);
      ++i;
    }
  }
}

}  // namespace

// `size` is the number of symbols the block will hold, the end marker included; the caller must
// then write that many, as nothing here counts them.
HusStream& HusStream::block(std::uint16_t size, HusCode symbols, HusCode distances) {
  HusCode lengths = full_length_code();
  w_.put(size, 16);
  put_small_code(w_, lengths, true);
  put_symbol_code(w_, lengths, symbols);
  put_small_code(w_, distances, false);
  symbols_ = std::move(symbols);
  distances_ = std::move(distances);
  return *this;
}

HusStream& HusStream::literal(std::uint8_t v) {
  symbols_.put(w_, v);
  return *this;
}

HusStream& HusStream::literals(const std::vector<std::uint8_t>& values) {
  for (std::uint8_t v : values)
    literal(v);
  return *this;
}

// Groups distances by powers of two: 1 is symbol 0, 2 is 1, 3 and 4 are 2, and 5 to 8 are 3.
unsigned HusStream::distance_symbol(std::uint64_t back) {
  return back <= 1 ? 0 : static_cast<unsigned>(std::bit_width(back - 1));
}

HusStream& HusStream::copy(unsigned length, std::uint64_t back) {
  // Length 3 becomes 256, the first symbol past the literals, and 256 becomes 509. Lengths outside
  // that range would land on a literal or on the end marker.
  symbols_.put(w_, length + 253);
  unsigned d = distance_symbol(back);
  distances_.put(w_, d);
  // The symbol gives the top bit of the distance less 1, so only the bits below it follow: 10 back
  // is symbol 4, then 9 - 8 = 1 in three bits. Symbols 0 and 1 need none.
  if (d > 1) w_.put(static_cast<std::uint32_t>(back - 1 - (std::uint64_t{1} << (d - 1))), d - 1);
  return *this;
}

HusStream& HusStream::end() {
  symbols_.put(w_, 510);
  return *this;
}

std::vector<std::uint8_t> hus_compress(const std::vector<std::uint8_t>& values,
                                       std::uint16_t block_symbols, std::size_t window) {
  std::vector<unsigned> symbols;
  for (unsigned s = 0; s <= 510; ++s)
    symbols.push_back(s);
  const HusCode all = HusCode::flat(symbols, 511);
  std::vector<unsigned> distance_symbols;
  for (unsigned d = 0; d <= HusStream::distance_symbol(window); ++d)
    distance_symbols.push_back(d);
  const HusCode distances = HusCode::flat(distance_symbols, distance_symbols.size());
  HusStream s;
  // Starts as if a block were full, so the first symbol opens one.
  unsigned in_block = block_symbols;
  auto next_symbol = [&] {
    if (in_block == block_symbols) {
      s.block(block_symbols, all, distances);
      in_block = 0;
    }
    ++in_block;
  };
  for (std::size_t i = 0; i < values.size();) {
    std::size_t best = 0, best_back = 0;
    // Tries each distance, nearest first, and replaces the best only by a longer match, so ties
    // keep the shorter distance. A copy may overlap itself: five equal values become one literal
    // and a copy of 4 from 1 back.
    for (std::size_t back = 1; back <= std::min(window, i); ++back) {
      std::size_t n = 0;
      while (n < 256 && i + n < values.size() && values[i + n] == values[i + n - back])
        ++n;
      if (n > best) {
        best = n;
        best_back = back;
        if (n == 256) break;
      }
    }
    next_symbol();
    if (best >= 3) {
      s.copy(static_cast<unsigned>(best), best_back);
      i += best;
    } else {
      s.literal(values[i]);
      ++i;
    }
  }
  // The end marker counts as a symbol, so a full last block is followed by a new one just for it.
  next_symbol();
  s.end();
  return s.bytes();
}

std::vector<std::uint8_t> hus_stream_of(const std::vector<std::uint8_t>& values) {
  HusStream s;
  // One block holds everything, with the end marker as the extra symbol. Its size has 16 bits, so
  // at most 65534 values fit. The stream has no copies, so the distance code is a single symbol.
  s.block(static_cast<std::uint16_t>(values.size() + 1), literals_and_end(), HusCode::one(0));
  return s.literals(values).end().bytes();
}

std::vector<std::uint8_t> hus_file(std::uint32_t stitch_count,
                                   const std::vector<std::uint16_t>& color_indices,
                                   const std::vector<std::uint8_t>& commands,
                                   const std::vector<std::uint8_t>& xs,
                                   const std::vector<std::uint8_t>& ys) {
  // The header fills 42 bytes and each colour takes 2, so three colours put the commands at 48.
  // The stitch count is written as given, not checked against the streams.
  const auto colors_end = static_cast<std::uint32_t>(42 + 2 * color_indices.size());
  const auto x_at = colors_end + static_cast<std::uint32_t>(commands.size());
  const auto y_at = x_at + static_cast<std::uint32_t>(xs.size());
  ByteBuilder b;
  b.text("HUS!").u32le(stitch_count).u32le(static_cast<std::uint32_t>(color_indices.size()));
  b.u16le(0).u16le(0).u16le(0).u16le(0);
  b.u32le(colors_end).u32le(x_at).u32le(y_at);
  b.pad_to(42);
  for (std::uint16_t index : color_indices)
    b.u16le(index);
  b.bytes(commands).bytes(xs).bytes(ys);
  return b.take();
}

std::vector<std::uint8_t> hus_file_of(const std::vector<std::uint16_t>& color_indices,
                                      const std::vector<HusStitch>& stitches) {
  std::vector<std::uint8_t> c, x, y;
  for (const HusStitch& s : stitches) {
    c.push_back(s.command);
    // The cast keeps a move modulo 256, so -3 is stored as 253.
    x.push_back(static_cast<std::uint8_t>(s.x));
    y.push_back(static_cast<std::uint8_t>(s.y));
  }
  return hus_file(static_cast<std::uint32_t>(stitches.size()), color_indices, hus_stream_of(c),
                  hus_stream_of(x), hus_stream_of(y));
}

}  // namespace skein::test
