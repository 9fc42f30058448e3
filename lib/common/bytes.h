#pragma once
// Fixed-width values in outside bytes, loaded from a place the caller knows holds them all.
// Readers that may run past the end take them through the byte cursor instead.

#include <cstdint>

namespace skein {

inline std::uint16_t load_u16_le(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t load_u24_le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}
inline std::uint32_t load_u32_le(const std::uint8_t* p) {
  return load_u24_le(p) | std::uint32_t{p[3]} << 24;
}
inline std::uint64_t load_u64_le(const std::uint8_t* p) {
  return load_u32_le(p) | std::uint64_t{load_u32_le(p + 4)} << 32;
}

inline std::uint16_t load_u16_be(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t load_u24_be(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]};
}
inline std::uint32_t load_u32_be(const std::uint8_t* p) {
  return load_u24_be(p) << 8 | std::uint32_t{p[3]};
}

// A 24-bit two's-complement field, widened with its sign.
inline std::int32_t signed_24(std::uint32_t field) {
  return static_cast<std::int32_t>(field << 8) >> 8;
}

}  // namespace skein
