// PNG pictures through libspng, kept in their own layout where the encoder can write it back.
#include <new>

#include "codec/spng_context.h"
#include "common/sizes.h"
#include "images/image.h"

namespace skein {
namespace {

// Ancillary chunks are never used here, so they may not hold much memory either.
constexpr std::size_t kChunkSizeLimit = 16 * kMiB;
// The limit above is for a single chunk; this one is for what the stored chunks hold together.
constexpr std::size_t kChunkCacheLimit = 64 * kMiB;

// What libspng is asked to produce (format and flags) and the layout those bytes will have. The
// three must agree, since rows are cut and labelled by the layout.
struct Target {
  int format;
  int flags;
  PixelLayout layout;
};

// Chooses the output by colour type, depth and transparency. A tRNS chunk adds alpha, so grey,
// truecolour and indexed pictures that have one become RGBA.
std::optional<Target> target_for(const spng_ihdr& ihdr, bool has_trns) {
  const bool deep = ihdr.bit_depth == 16;
  const int trns = SPNG_DECODE_TRNS;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      if (has_trns)
        return deep ? Target{SPNG_FMT_RGBA16, trns, PixelLayout::Rgba16}
                    : Target{SPNG_FMT_RGBA8, trns, PixelLayout::Rgba8};
      // SPNG_FMT_PNG keeps the file's own channels and depth, with 16-bit samples in the host's
      // byte order.
      if (deep) return Target{SPNG_FMT_PNG, 0, PixelLayout::Gray16};
      // Grey of 1, 2 or 4 bits is packed several pixels to a byte, so G8 widens it to one byte a
      // pixel; a 1-bit white becomes 255.
      return Target{SPNG_FMT_G8, 0, PixelLayout::Gray8};
    case SPNG_COLOR_TYPE_TRUECOLOR:
      if (has_trns)
        return deep ? Target{SPNG_FMT_RGBA16, trns, PixelLayout::Rgba16}
                    : Target{SPNG_FMT_RGBA8, trns, PixelLayout::Rgba8};
      return deep ? Target{SPNG_FMT_PNG, 0, PixelLayout::Rgb16}
                  : Target{SPNG_FMT_PNG, 0, PixelLayout::Rgb8};
    case SPNG_COLOR_TYPE_INDEXED:
      return has_trns ? Target{SPNG_FMT_RGBA8, trns, PixelLayout::Rgba8}
                      : Target{SPNG_FMT_RGB8, 0, PixelLayout::Rgb8};
    // PNG does not allow tRNS in the two colour types that carry their own alpha, so has_trns
    // plays no part from here on.
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return deep ? Target{SPNG_FMT_PNG, 0, PixelLayout::GrayAlpha16}
                  : Target{SPNG_FMT_PNG, 0, PixelLayout::GrayAlpha8};
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      return deep ? Target{SPNG_FMT_PNG, 0, PixelLayout::Rgba16}
                  : Target{SPNG_FMT_PNG, 0, PixelLayout::Rgba8};
  }
  return std::nullopt;
}

}  // namespace

bool decode_png_rows(std::span<const std::uint8_t> bytes, ImageRows& rows) {
  try {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx) return false;
    if (spng_set_chunk_limits(ctx.get(), kChunkSizeLimit, kChunkCacheLimit) != 0 ||
        spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0)
      return false;
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return false;
    spng_trns trns{};
    // A missing chunk is reported as an error code, which here just means no transparency. This
    // must be known before the layout, as it changes the bytes per pixel.
    const bool has_trns = spng_get_trns(ctx.get(), &trns) == 0;
    auto target = target_for(ihdr, has_trns);
    if (!target) return false;
    auto expected = image_bytes_for(rows, ihdr.width, ihdr.height, target->layout);
    if (!expected) return false;
    std::size_t size = 0;
    // Libspng's own size must match ours, or the stride below would not line up with the layout.
    // For 100 x 50 Rgb8 both are 15000 and the stride is 300.
    if (spng_decoded_image_size(ctx.get(), target->format, &size) != 0 || size != *expected)
      return false;
    if (!rows.start(ihdr.width, ihdr.height, target->layout)) return false;
    const std::size_t stride = size / ihdr.height;

    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
      // Interlaced rows come in seven passes, each over the whole picture, so the picture is
      // held; left uninitialised, it takes memory only as far as the data really goes.
      auto whole = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      // Decoding finishes before the first row is given, so a failure here leaves the receiver
      // with a start but no rows.
      if (spng_decode_image(ctx.get(), whole.get(), size, target->format, target->flags) != 0)
        return false;
      for (std::uint32_t y = 0; y < ihdr.height; ++y)
        rows.row(std::span(whole.get() + y * stride, stride));
      return true;
    }

    // With the progressive flag this call just prepares decoding and writes no pixels, hence the
    // null buffer; the rows come from spng_decode_row.
    if (spng_decode_image(ctx.get(), nullptr, 0, target->format,
                          target->flags | SPNG_DECODE_PROGRESSIVE) != 0)
      return false;
    std::vector<std::uint8_t> row(stride);
    for (std::uint32_t y = 0; y < ihdr.height; ++y) {
      const int rc = spng_decode_row(ctx.get(), row.data(), row.size());
      // Libspng returns SPNG_EOI instead of 0 with the last row. For a height of 10 it is accepted
      // at y = 9, while the same code any sooner is a failure.
      if (rc != 0 && !(rc == SPNG_EOI && y + 1 == ihdr.height)) return false;
      rows.row(row);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::optional<DecodedImage> decode_png(std::span<const std::uint8_t> bytes) {
  WholeImage whole;
  if (!decode_png_rows(bytes, whole)) return std::nullopt;
  return whole.take();
}

}  // namespace skein
