#pragma once
// How a picture's pixels lie in memory: the layouts the decoders give and the encoder takes.
// Rows run from the top with no padding; 16-bit samples are in host byte order.

#include <cstddef>
#include <cstdint>

namespace skein {

enum class PixelLayout : std::uint8_t {
  Gray8,
  Gray16,
  GrayAlpha8,
  GrayAlpha16,
  Rgb8,
  Rgb16,
  Rgba8,               // straight alpha
  Rgba16,              // straight alpha
  Rgba8Premultiplied,  // colour multiplied by alpha, as drawn; no decoder gives it
};

constexpr std::size_t layout_channels(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray8:
    case PixelLayout::Gray16:
      return 1;
    case PixelLayout::GrayAlpha8:
    case PixelLayout::GrayAlpha16:
      return 2;
    case PixelLayout::Rgb8:
    case PixelLayout::Rgb16:
      return 3;
    case PixelLayout::Rgba8:
    case PixelLayout::Rgba16:
    case PixelLayout::Rgba8Premultiplied:
      return 4;
  }
  return 4;
}

constexpr std::size_t layout_sample_bytes(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray16:
    case PixelLayout::GrayAlpha16:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgba16:
      return 2;
    default:
      return 1;
  }
}

constexpr std::size_t layout_pixel_bytes(PixelLayout layout) {
  return layout_channels(layout) * layout_sample_bytes(layout);
}

}  // namespace skein
