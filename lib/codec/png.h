#pragma once
// The one PNG encoder of the system: every PNG it makes goes through here.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codec/pixel_layout.h"

namespace skein {

using PngBytes = std::vector<std::uint8_t>;

// Every PNG file begins with these eight bytes and ends with its IEND chunk, which is empty, so
// its length, type and CRC are always these twelve bytes.
inline constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                              0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::array<std::uint8_t, 12> kPngEnd = {0,   0,   0,    0,    'I',  'E',
                                                         'N', 'D', 0xAE, 0x42, 0x60, 0x82};

// Each layout maps to one PNG colour type and bit depth; decoded pictures are encoded in the
// layout their decoder gave them.
using PngPixels = PixelLayout;

// Compression settings; the defaults were picked by benchmark on drawn designs, where
// adaptive row filters and higher zlib levels cost several times the time for a small gain.
struct PngSettings {
  int zlib_level = 3;
  bool adaptive_filters = false;  // false: every row unfiltered
};

// Bytes needed for a picture of this size and layout, or none when the count overflows.
std::optional<std::size_t> png_pixel_bytes(std::uint32_t width, std::uint32_t height,
                                           PngPixels layout);

// A PNG of width × height in the colour type and depth of the layout: 8-bit RGBA with straight
// alpha for both 8-bit RGBA layouts (the premultiplied one is divided back by alpha). None when the
// sizes are 0, the pixel count does not match the sizes, or the encoder fails.
std::optional<PngBytes> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                   std::uint32_t height, PngPixels layout,
                                   const PngSettings& settings = {});

// Straight colour from premultiplied colour, rounded; a colour above its alpha is clipped.
inline std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a) {
  if (a == 0) return 0;
  unsigned v = (c * 255u + a / 2u) / a;
  return static_cast<std::uint8_t>(v > 255u ? 255u : v);
}

}  // namespace skein
