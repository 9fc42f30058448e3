#pragma once
// A decoded picture in the layout its decoder produced, and the decoders that make one.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "src/codec/pixel_layout.h"

namespace skein {

// Never premultiplied.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgba8;
  std::vector<std::uint8_t> pixels;
};

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Webp, Bmp };

// No picture may need more than this much memory for its pixels; the decoders check it from
// the header before they allocate anything for the pixels.
inline constexpr std::uint64_t kMaxImageBytes = std::uint64_t{512} << 20;

// The bytes of a picture of this size and layout, or none above kMaxImageBytes.
std::optional<std::size_t> image_bytes(std::uint64_t width, std::uint64_t height,
                                       PixelLayout layout);

// The format recognised from the first bytes, or none.
std::optional<ImageFormat> sniff_image(std::span<const std::uint8_t> bytes);

std::optional<DecodedImage> decode_png(std::span<const std::uint8_t> bytes);
std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes);
std::optional<DecodedImage> decode_gif(std::span<const std::uint8_t> bytes);
std::optional<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes);
std::optional<DecodedImage> decode_bmp(std::span<const std::uint8_t> bytes);

// Decodes with the decoder of the sniffed format; none when no format matches or it fails.
std::optional<DecodedImage> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace skein
