#pragma once
// Reads back the PNGs the system makes, so tests can look at their pixels as stored.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace skein::test {

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bit_depth = 0;
  std::uint8_t color_type = 0;     // PNG colour type from the header (6: RGBA)
  std::vector<std::uint8_t> rgba;  // 8-bit R, G, B, A as stored: straight alpha

  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return rgba.data() + (std::size_t{y} * width + x) * 4;
  }
};

std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace skein::test
