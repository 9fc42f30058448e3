#pragma once
// Builds the bytes of a test file: fixed-width values in either byte order, texts and padding.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skein::test {

class ByteBuilder {
 public:
  ByteBuilder& u8(std::uint8_t v);
  ByteBuilder& i8(std::int8_t v) { return u8(static_cast<std::uint8_t>(v)); }
  ByteBuilder& bytes(std::initializer_list<std::uint8_t> values);
  ByteBuilder& bytes(std::span<const std::uint8_t> values);
  ByteBuilder& text(std::string_view s);  // the bytes of s, no terminator
  ByteBuilder& u16le(std::uint16_t v);
  ByteBuilder& u16be(std::uint16_t v);
  ByteBuilder& i16le(std::int16_t v) { return u16le(static_cast<std::uint16_t>(v)); }
  ByteBuilder& i16be(std::int16_t v) { return u16be(static_cast<std::uint16_t>(v)); }
  ByteBuilder& u24le(std::uint32_t v);
  ByteBuilder& u24be(std::uint32_t v);
  ByteBuilder& u32le(std::uint32_t v);
  ByteBuilder& u32be(std::uint32_t v);
  ByteBuilder& i32le(std::int32_t v) { return u32le(static_cast<std::uint32_t>(v)); }
  ByteBuilder& i32be(std::int32_t v) { return u32be(static_cast<std::uint32_t>(v)); }
  ByteBuilder& u64le(std::uint64_t v);
  ByteBuilder& f32le(float v);
  ByteBuilder& fill(std::size_t count, std::uint8_t v = 0);
  // Pads with `v` up to `offset`; past it already is a test fault.
  ByteBuilder& pad_to(std::size_t offset, std::uint8_t v = 0);
  // Overwrites earlier bytes, for offsets known only once later parts are written.
  ByteBuilder& put_u32le(std::size_t at, std::uint32_t v);
  ByteBuilder& put_u16le(std::size_t at, std::uint16_t v);

  std::size_t size() const { return data_.size(); }
  const std::vector<std::uint8_t>& data() const { return data_; }
  std::vector<std::uint8_t> take() { return std::move(data_); }
  operator std::span<const std::uint8_t>() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
};

// The bytes in base64 with padding, as a `data:` address holds them.
std::string base64(std::span<const std::uint8_t> bytes);

// n bytes of seeded noise, which no compressor shrinks much; the same seed gives the same bytes.
std::vector<std::uint8_t> noise_bytes(std::size_t n, unsigned seed);

}  // namespace skein::test
