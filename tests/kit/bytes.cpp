/*
 * Appends integers, text and padding to one growing byte vector, and returns the builder so that
 * calls chain. The wider integer writers are made of narrower ones and use shifts, so the result
 * doesn't depend on the host's byte order. The put functions change bytes already written and
 * leave the size as it was. Base64 text and seeded noise are made apart from the builder.
 */
#include "kit/bytes.h"

#include <bit>
#include <cstring>
#include <random>
#include <stdexcept>

namespace skein::test {

ByteBuilder& ByteBuilder::u8(std::uint8_t v) {
  data_.push_back(v);
  return *this;
}

ByteBuilder& ByteBuilder::bytes(std::initializer_list<std::uint8_t> values) {
  data_.insert(data_.end(), values.begin(), values.end());
  return *this;
}

ByteBuilder& ByteBuilder::bytes(std::span<const std::uint8_t> values) {
  data_.insert(data_.end(), values.begin(), values.end());
  return *this;
}

ByteBuilder& ByteBuilder::text(std::string_view s) {
  data_.insert(data_.end(), s.begin(), s.end());
  return *this;
}

ByteBuilder& ByteBuilder::u16le(std::uint16_t v) {
  return u8(v & 0xFF).u8(v >> 8);
}
ByteBuilder& ByteBuilder::u16be(std::uint16_t v) {
  return u8(v >> 8).u8(v & 0xFF);
}
// The top byte is dropped without a check: 0x01020304 gives 04 03 02.
ByteBuilder& ByteBuilder::u24le(std::uint32_t v) {
  return u8(v & 0xFF).u8((v >> 8) & 0xFF).u8((v >> 16) & 0xFF);
}
ByteBuilder& ByteBuilder::u24be(std::uint32_t v) {
  return u8((v >> 16) & 0xFF).u8((v >> 8) & 0xFF).u8(v & 0xFF);
}
ByteBuilder& ByteBuilder::u32le(std::uint32_t v) {
  return u16le(v & 0xFFFF).u16le(v >> 16);
}
ByteBuilder& ByteBuilder::u32be(std::uint32_t v) {
  return u16be(v >> 16).u16be(v & 0xFFFF);
}
ByteBuilder& ByteBuilder::u64le(std::uint64_t v) {
  return u32le(static_cast<std::uint32_t>(v)).u32le(static_cast<std::uint32_t>(v >> 32));
}
// The float's bit pattern is written, not its rounded value: 1.0 is 0x3F800000, stored as 00 00 80
// 3F.
ByteBuilder& ByteBuilder::f32le(float v) {
  return u32le(std::bit_cast<std::uint32_t>(v));
}

ByteBuilder& ByteBuilder::fill(std::size_t count, std::uint8_t v) {
  data_.insert(data_.end(), count, v);
  return *this;
}

ByteBuilder& ByteBuilder::pad_to(std::size_t offset, std::uint8_t v) {
  // Checked first, because the unsigned subtraction below would wrap to a huge count.
  if (data_.size() > offset) throw std::logic_error("pad_to: already past the offset");
  return fill(offset - data_.size(), v);
}

ByteBuilder& ByteBuilder::put_u32le(std::size_t at, std::uint32_t v) {
  // at() throws past the end, so the four bytes must have been written before.
  for (int i = 0; i < 4; ++i)
    data_.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
  return *this;
}

ByteBuilder& ByteBuilder::put_u16le(std::size_t at, std::uint16_t v) {
  data_.at(at) = static_cast<std::uint8_t>(v);
  data_.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
  return *this;
}

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Missing bytes of the last group count as zero and their digits become '=': the single byte
  // 0x4D gives "TQ==".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                            (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

std::vector<std::uint8_t> noise_bytes(std::size_t n, unsigned seed) {
  // The standard fixes this engine's output, so the bytes match across standard libraries; a
  // distribution would not promise that.
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out)
    b = static_cast<std::uint8_t>(gen());
  return out;
}

}  // namespace skein::test
