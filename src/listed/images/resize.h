#pragma once
// Lanczos resampling of a decoded picture, in its own layout.

#include <cstdint>
#include <optional>

#include "src/listed/images/image.h"

namespace skein {

// Resamples to width × height with the Lanczos filter of support 3 (widened by the scale
// when shrinking, so every source pixel counts). None when a size is 0 or memory runs out.
std::optional<DecodedImage> resize_lanczos3(const DecodedImage& image, std::uint32_t width,
                                            std::uint32_t height);

}  // namespace skein
