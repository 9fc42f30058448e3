#pragma once
// The only way a reader touches a file's bytes: a borrowed view and a position that may run
// past the end, where every read finds nothing.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace skein {

// A reader's failure text: "FALLBACK: " and a short reason, the whole error.
Failure<std::string> fallback(std::string_view reason);

inline constexpr std::string_view kEndsEarly = "the file ends early";

struct ByteCursor {
  std::span<const std::uint8_t> bytes;
  std::uint64_t pos = 0;

  explicit ByteCursor(std::span<const std::uint8_t> data) : bytes(data) {}

  std::uint64_t size() const { return bytes.size(); }
  std::uint64_t remaining() const { return pos < bytes.size() ? bytes.size() - pos : 0; }
  bool at_end() const { return pos >= bytes.size(); }
};

// Where a seek's offset counts from.
enum class Seek { Absolute, Relative };

Result<void> reader_seek(ByteCursor& in, std::int64_t offset, Seek from);

// The next min(n, remaining) bytes (all when n is negative) as text when valid UTF-8.
std::optional<std::string> read_bytes(ByteCursor& in, std::int64_t n);
// Inline, as the byte reads below: readers take most stitches through these two.
inline std::span<const std::uint8_t> take_bytes(ByteCursor& in, std::int64_t n) {
  std::uint64_t left = in.remaining();
  std::uint64_t count = n < 0 ? left : std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n));
  if (count == 0) return {};
  auto slice = in.bytes.subspan(in.pos, count);
  in.pos += count;
  return slice;
}

// Fixed-width reads: at or past the end they return none without moving; otherwise they move
// to min(size, pos + width) and return the value only when the whole width was there.
inline std::optional<std::uint8_t> read_u8(ByteCursor& in) {
  if (in.at_end()) return std::nullopt;
  return in.bytes[in.pos++];
}
std::optional<std::int8_t> read_i8(ByteCursor& in);
std::optional<std::uint16_t> read_u16_le(ByteCursor& in);
std::optional<std::uint16_t> read_u16_be(ByteCursor& in);
std::optional<std::int16_t> read_i16_le(ByteCursor& in);
std::optional<std::uint32_t> read_u24_le(ByteCursor& in);
std::optional<std::uint32_t> read_u24_be(ByteCursor& in);
std::optional<std::uint32_t> read_u32_le(ByteCursor& in);
std::optional<std::uint32_t> read_u32_be(ByteCursor& in);
std::optional<std::int32_t> read_i32_be(ByteCursor& in);

template <class T>
Result<T> or_ends_early(std::optional<T> value) {
  if (!value) return fallback(kEndsEarly);
  return *value;
}

}  // namespace skein
