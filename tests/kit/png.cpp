/*
 * Decodes a whole in-memory PNG with libspng, reading the header, then the output size, then the
 * pixels. A step that fails yields nullopt, so callers get a complete picture or none.
 */
#include "kit/png.h"

#include "codec/spng_context.h"

namespace skein::test {

std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> bytes) {
  SpngContext ctx(spng_ctx_new(0));
  if (!ctx || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0) return std::nullopt;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  std::size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return std::nullopt;
  DecodedPng out;
  out.width = ihdr.width;
  out.height = ihdr.height;
  // Depth and colour type describe the stored file, while the pixels are converted to four 8-bit
  // channels whatever these say.
  out.bit_depth = ihdr.bit_depth;
  out.color_type = ihdr.color_type;
  out.rgba.resize(size);
  if (spng_decode_image(ctx.get(), out.rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0)
    return std::nullopt;
  return out;
}

}  // namespace skein::test
