// WebP pictures through libwebp: RGBA when the file has alpha, else RGB. Animations are
// refused by the decoder.
#include <webp/decode.h>

#include <new>

#include "images/image.h"

namespace skein {

std::optional<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes) {
  try {
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
      return std::nullopt;
    if (features.width <= 0 || features.height <= 0 || features.has_animation) return std::nullopt;
    DecodedImage image;
    image.width = static_cast<std::uint32_t>(features.width);
    image.height = static_cast<std::uint32_t>(features.height);
    image.layout = features.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    auto size = image_bytes(image.width, image.height, image.layout);
    if (!size) return std::nullopt;
    // Lossless data is decoded into a whole picture of the library's own, 4 bytes a pixel,
    // beside ours; only plain lossy data comes without one.
    constexpr int kLossy = 1;
    if (features.format != kLossy) {
      auto own = image_bytes(image.width, image.height, PixelLayout::Rgba8);
      if (!own || *own > kMaxImageBytes - *size) return std::nullopt;
    }
    image.pixels.resize(*size);
    const int stride = features.width * static_cast<int>(layout_pixel_bytes(image.layout));
    const std::uint8_t* done =
        features.has_alpha
            ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(), *size, stride)
            : WebPDecodeRGBInto(bytes.data(), bytes.size(), image.pixels.data(), *size, stride);
    if (done == nullptr) return std::nullopt;
    return image;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace skein
