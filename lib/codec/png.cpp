/*
 * Encodes a picture held in memory as a PNG through libspng. The pixel layout picks the header's
 * colour type and bit depth, the buffer's length is checked against the dimensions, and the
 * library then hands its output piece by piece to a callback that appends it to the result.
 * Straight layouts go to the encoder in one call, while premultiplied ones pass through a one-row
 * buffer that divides the alpha back out. A size mismatch, a library error or a failed allocation
 * gives an empty optional, never a partial PNG.
 */
#include "codec/png.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "codec/spng_context.h"
#include "common/sizes.h"

namespace skein {
namespace {

struct LayoutInfo {
  std::uint8_t color_type;
  std::uint8_t bit_depth;
};

// Premultiplied RGBA shares the entry of straight RGBA because its rows are divided back before
// the encoder sees them.
LayoutInfo layout_info(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Rgba8:
    case PixelLayout::Rgba8Premultiplied:
      return {SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8};
    case PixelLayout::Gray8:
      return {SPNG_COLOR_TYPE_GRAYSCALE, 8};
    case PixelLayout::Gray16:
      return {SPNG_COLOR_TYPE_GRAYSCALE, 16};
    case PixelLayout::GrayAlpha8:
      return {SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8};
    case PixelLayout::GrayAlpha16:
      return {SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 16};
    case PixelLayout::Rgb8:
      return {SPNG_COLOR_TYPE_TRUECOLOR, 8};
    case PixelLayout::Rgb16:
      return {SPNG_COLOR_TYPE_TRUECOLOR, 16};
    case PixelLayout::Rgba16:
      return {SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16};
  }
  return {SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8};
}

// The encoder writes through this callback straight into the result, so the PNG is never
// copied out of a buffer of the library's.
int append_to(spng_ctx*, void* user, void* data, std::size_t length) {
  auto& out = *static_cast<PngBytes*>(user);
  // The caller is C code, which an exception must not unwind through, so a failed allocation
  // becomes an error code that makes the encode call fail.
  try {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    return SPNG_IO_ERROR;
  }
  return 0;
}

void unpremultiply_row(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
  for (std::uint32_t i = 0; i < width; ++i, in += 4, out += 4) {
    std::uint8_t a = in[3];
    // Opaque pixels are the same in both forms, and at zero alpha there is no colour to recover
    // and nothing to divide by, so only partial alpha needs the division.
    if (a == 255) {
      std::memcpy(out, in, 4);
    } else if (a == 0) {
      std::memset(out, 0, 4);
    } else {
      out[0] = unpremultiply(in[0], a);
      out[1] = unpremultiply(in[1], a);
      out[2] = unpremultiply(in[2], a);
      out[3] = a;
    }
  }
}

}  // namespace

std::optional<std::size_t> png_pixel_bytes(std::uint32_t width, std::uint32_t height,
                                           PngPixels layout) {
  const std::size_t per_pixel = layout_pixel_bytes(layout);
  const std::size_t max = std::numeric_limits<std::size_t>::max();
  // Dividing first keeps the product from wrapping: with a 32-bit size_t, 65536 × 65536 is refused
  // because 65536 > 4294967295 / 65536 = 65535. A zero width skips the division and gives 0 bytes.
  if (width != 0 && height > max / width) return std::nullopt;
  std::size_t pixels = std::size_t{width} * height;
  if (pixels > max / per_pixel) return std::nullopt;
  return pixels * per_pixel;
}

std::optional<PngBytes> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                   std::uint32_t height, PngPixels layout,
                                   const PngSettings& settings) {
  if (width == 0 || height == 0) return std::nullopt;
  auto expected = png_pixel_bytes(width, height, layout);
  // The exact match is what keeps every row offset below inside `pixels`.
  if (!expected || *expected != pixels.size()) return std::nullopt;
  const LayoutInfo info = layout_info(layout);
  const std::size_t row_bytes = std::size_t{width} * layout_pixel_bytes(layout);

  try {
    SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return std::nullopt;
    PngBytes out;
    // Only a starting guess, since the callback grows the buffer as needed: 1000 × 1000 in Rgba8
    // is 4,000,000 bytes and reserves 1,001,024.
    out.reserve(std::min<std::size_t>(pixels.size() / 4 + 1024, 64 * kMiB));

    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = info.bit_depth;
    ihdr.color_type = info.color_type;
    const int filters =
        settings.adaptive_filters ? SPNG_FILTER_CHOICE_ALL : SPNG_FILTER_CHOICE_NONE;
    // The context keeps this pointer to `out` while it encodes, so `out` must stay in place until
    // the last row is written.
    if (spng_set_png_stream(ctx.get(), append_to, &out) != 0 ||
        spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, filters) != 0 ||
        spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, settings.zlib_level) != 0 ||
        spng_set_ihdr(ctx.get(), &ihdr) != 0)
      return std::nullopt;

    if (layout != PixelLayout::Rgba8Premultiplied) {
      // SPNG_FMT_PNG takes 16-bit samples in host order and swaps them as it writes.
      if (spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG,
                            SPNG_ENCODE_FINALIZE) != 0)
        return std::nullopt;
      return out;
    }

    // Premultiplied pictures are divided back one row at a time, so encoding needs one row
    // of extra memory, not a second picture.
    if (spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                          SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0)
      return std::nullopt;
    std::vector<std::uint8_t> row(row_bytes);
    for (std::uint32_t y = 0; y < height; ++y) {
      unpremultiply_row(pixels.data() + y * row_bytes, row.data(), width);
      int rc = spng_encode_row(ctx.get(), row.data(), row.size());
      // libspng reports the last row as SPNG_EOI rather than 0. The same code on an earlier row
      // falls through to the failure below.
      if (rc == SPNG_EOI && y + 1 == height) break;
      if (rc != 0) return std::nullopt;
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace skein
