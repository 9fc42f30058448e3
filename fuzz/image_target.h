#pragma once
// The body every image decoder's target shares: arbitrary bytes through one decoder, and a
// decoded picture through fitting and resampling.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "images/image.h"
#include "images/resize.h"
#include "listed/workfile_picture.h"

namespace skein {

using ImageDecoder = std::optional<DecodedImage> (*)(std::span<const std::uint8_t>);

inline int fuzz_image_decoder(ImageDecoder decode, const std::uint8_t* data, std::size_t size) {
  auto image = decode(std::span(data, size));
  if (!image) return 0;
  // Resampling is linear in the pixels and tested on its own; huge pictures only slow the run.
  if (std::uint64_t{image->width} * image->height > (std::uint64_t{1} << 22)) return 0;
  auto fitted = fit_within(image->width, image->height, 32);
  if (fitted.width != image->width || fitted.height != image->height)
    (void)resize_lanczos3(*image, fitted.width, fitted.height);
  return 0;
}

}  // namespace skein
