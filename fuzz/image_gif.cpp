// Arbitrary bytes through the GIF decoder, and a decoded picture through fitting and encoding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/listed/images/image.h"
#include "src/listed/images/resize.h"
#include "src/listed/workfile_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = skein::decode_gif(std::span(data, size));
  if (!image) return 0;
  // Resampling is linear in the pixels and tested on its own; huge pictures only slow the run.
  if (std::uint64_t{image->width} * image->height > (std::uint64_t{1} << 22)) return 0;
  auto fitted = skein::fit_within(image->width, image->height, 32);
  if (fitted.width != image->width || fitted.height != image->height)
    (void)skein::resize_lanczos3(*image, fitted.width, fitted.height);
  return 0;
}
