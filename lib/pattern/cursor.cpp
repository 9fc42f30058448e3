/*
 * Implements the cursor's seeks, text reads and multi-byte integer reads. An integer passes
 * through three steps: take_fixed copies its bytes and moves the position, a loader assembles them
 * in the chosen byte order, and `as` converts the result where the type differs. Missing data
 * gives an empty optional, which or_ends_early can turn into a failure; only a seek fails by
 * itself.
 */
#include "pattern/cursor.h"

#include <cstring>
#include <limits>

#include "common/bytes.h"
#include "common/text.h"

namespace skein {

Failure<std::string> fallback(std::string_view reason) {
  std::string text = "FALLBACK: ";
  text.append(reason);
  return {std::move(text)};
}

// A relative seek before the start stops at 0, while an absolute negative one fails: from position
// 10, an offset of -25 gives 0 when relative. Neither checks the file's end, and a failed seek
// leaves the position alone.
Result<void> reader_seek(ByteCursor& in, std::int64_t offset, Seek from) {
  if (from == Seek::Relative) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // The position is a u64; the bound is computed without overflowing either side.
    if (in.pos > static_cast<std::uint64_t>(kMax) ||
        offset > kMax - static_cast<std::int64_t>(in.pos))
      return fallback("new position too large");
    // The position is at most kMax here and a positive offset has passed the bound, so the sum
    // can't overflow; a negative sum is raised to 0 below.
    std::int64_t next = static_cast<std::int64_t>(in.pos) + offset;
    in.pos = next < 0 ? 0 : static_cast<std::uint64_t>(next);
    return {};
  }
  if (offset < 0) return fallback("negative seek");
  in.pos = static_cast<std::uint64_t>(offset);
  return {};
}

// The bytes are consumed before the check, so the position moves even when they aren't valid
// UTF-8. A short file just gives shorter text.
std::optional<std::string> read_bytes(ByteCursor& in, std::int64_t n) {
  auto slice = take_bytes(in, n);
  std::string_view text(reinterpret_cast<const char*>(slice.data()), slice.size());
  if (!is_valid_utf8(text)) return std::nullopt;
  return std::string(text);
}

namespace {

template <std::size_t N>
bool take_fixed(ByteCursor& in, std::uint8_t (&out)[N]) {
  if (in.at_end()) return false;
  std::uint64_t left = in.remaining();
  if (left < N) {
    // A partial value uses up the rest: with 10 bytes, position 8 and N = 4 the position becomes
    // 10, so a later, narrower read can't pick up the two leftover bytes.
    in.pos = in.bytes.size();
    return false;
  }
  std::memcpy(out, in.bytes.data() + in.pos, N);
  in.pos += N;
  return true;
}

template <std::size_t N>
std::optional<std::uint32_t> unsigned_le(ByteCursor& in) {
  std::uint8_t b[N];
  if (!take_fixed(in, b)) return std::nullopt;
  if constexpr (N == 1) return b[0];
  if constexpr (N == 2) return load_u16_le(b);
  if constexpr (N == 3) return load_u24_le(b);
  if constexpr (N == 4) return load_u32_le(b);
}

// The bytes 01 02 give 258 here and 513 in unsigned_le.
template <std::size_t N>
std::optional<std::uint32_t> unsigned_be(ByteCursor& in) {
  std::uint8_t b[N];
  if (!take_fixed(in, b)) return std::nullopt;
  if constexpr (N == 2) return load_u16_be(b);
  if constexpr (N == 3) return load_u24_be(b);
  if constexpr (N == 4) return load_u32_be(b);
}

// Signed values get their sign from this cast: FF FE read as little-endian is 65279, which becomes
// -257 as an int16.
template <class To, class From>
std::optional<To> as(std::optional<From> v) {
  if (!v) return std::nullopt;
  return static_cast<To>(*v);
}

}  // namespace

std::optional<std::int8_t> read_i8(ByteCursor& in) {
  return as<std::int8_t>(unsigned_le<1>(in));
}
std::optional<std::uint16_t> read_u16_le(ByteCursor& in) {
  return as<std::uint16_t>(unsigned_le<2>(in));
}
std::optional<std::uint16_t> read_u16_be(ByteCursor& in) {
  return as<std::uint16_t>(unsigned_be<2>(in));
}
std::optional<std::int16_t> read_i16_le(ByteCursor& in) {
  return as<std::int16_t>(unsigned_le<2>(in));
}
// No conversion follows, so 24-bit values stay unsigned, from 0 to 16777215.
std::optional<std::uint32_t> read_u24_le(ByteCursor& in) {
  return unsigned_le<3>(in);
}
std::optional<std::uint32_t> read_u24_be(ByteCursor& in) {
  return unsigned_be<3>(in);
}
std::optional<std::uint32_t> read_u32_le(ByteCursor& in) {
  return unsigned_le<4>(in);
}
std::optional<std::uint32_t> read_u32_be(ByteCursor& in) {
  return unsigned_be<4>(in);
}
std::optional<std::int32_t> read_i32_be(ByteCursor& in) {
  return as<std::int32_t>(unsigned_be<4>(in));
}

}  // namespace skein
