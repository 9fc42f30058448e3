/*
 * Recognises a picture's format from its leading bytes and hands the data to that format's
 * decoder, giving either a whole DecodedImage or rows into an ImageRows. The size helpers turn
 * down pictures with too many pixels, too long a side or too many bytes. WholeImage joins the two
 * forms: its start fixes the expected byte count, its row appends, and its take hands the picture
 * over once that count is reached.
 */
#include "images/image.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace skein {

namespace {

// The format recognised from the first bytes, or none.
std::optional<ImageFormat> sniff_image(std::span<const std::uint8_t> bytes) {
  auto starts = [&](const char* magic, std::size_t at = 0) {
    std::size_t n = std::strlen(magic);
    return bytes.size() >= at + n && std::memcmp(bytes.data() + at, magic, n) == 0;
  };
  static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return ImageFormat::Png;
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
    return ImageFormat::Jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return ImageFormat::Gif;
  // RIFF is a container that other kinds of file use too, so the tag at offset 8, after the
  // four-byte length, decides. A match needs at least 12 bytes.
  if (starts("RIFF") && starts("WEBP", 8)) return ImageFormat::Webp;
  if (starts("BM")) return ImageFormat::Bmp;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> image_size_refusal(std::uint64_t width, std::uint64_t height) {
  if (!image_side_allowed(width, height))
    return fmt::format("the picture is {} x {} pixels, longer than {} on a side", width, height,
                       kMaxImageSide);
  if (!image_size_allowed(width, height))
    return fmt::format("the picture is {} x {} pixels, more than {} in all", width, height,
                       kMaxImagePixels);
  return std::nullopt;
}

std::optional<std::size_t> image_bytes(std::uint64_t width, std::uint64_t height,
                                       PixelLayout layout) {
  if (image_size_refusal(width, height)) return std::nullopt;
  std::uint64_t pixels = width * height;
  // Tested before multiplying: at most 2^29 pixels get through, so the product with a pixel's few
  // bytes cannot overflow 64 bits.
  if (pixels > kMaxImageBytes) return std::nullopt;
  std::uint64_t total = pixels * layout_pixel_bytes(layout);
  if (total > kMaxImageBytes) return std::nullopt;
  return static_cast<std::size_t>(total);
}

std::optional<std::size_t> image_bytes_for(ImageRows& rows, std::uint64_t width,
                                           std::uint64_t height, PixelLayout layout) {
  // Asked here first because image_bytes gives no reason when it refuses. A picture that fails
  // just the byte limit gets none without a call to refused.
  if (auto refusal = image_size_refusal(width, height)) {
    rows.refused(*refusal);
    return std::nullopt;
  }
  return image_bytes(width, height, layout);
}

namespace {

// Replays a picture already decoded whole as rows. False covers both a failed decode and a
// receiver that turns the picture down in start.
bool rows_of(const std::optional<DecodedImage>& image, ImageRows& rows) {
  if (!image || !rows.start(image->width, image->height, image->layout)) return false;
  const std::size_t stride = std::size_t{image->width} * layout_pixel_bytes(image->layout);
  for (std::uint32_t y = 0; y < image->height; ++y)
    rows.row(std::span(image->pixels).subspan(y * stride, stride));
  return true;
}

}  // namespace

bool WholeImage::start(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  auto size = image_bytes(width, height, layout);
  if (!size) return false;
  image_ = DecodedImage{width, height, layout, {}};
  // Reserved, not filled: memory is touched only as rows arrive, so data that ends early
  // costs what it held.
  image_.pixels.reserve(*size);
  expected_ = *size;
  return true;
}

void WholeImage::row(std::span<const std::uint8_t> pixels) {
  // Bytes past the expected size are dropped, so the pixels cannot outgrow expected_ and the
  // subtraction cannot wrap. With expected_ at 12, two rows of 6 fill the picture and a third adds
  // nothing.
  const std::size_t n = std::min(pixels.size(), expected_ - image_.pixels.size());
  image_.pixels.insert(image_.pixels.end(), pixels.begin(), pixels.begin() + n);
}

std::optional<DecodedImage> WholeImage::take() {
  // A zero expected_ means that no start has set a size or that the picture was already taken. Too
  // few bytes also give none, so a cut-off picture is not handed out.
  if (expected_ == 0 || image_.pixels.size() != expected_) return std::nullopt;
  expected_ = 0;
  return std::move(image_);
}

// The leading bytes alone pick the decoder; if it fails, no other is tried.
bool decode_image_rows(std::span<const std::uint8_t> bytes, ImageRows& rows) {
  auto format = sniff_image(bytes);
  if (!format) return false;
  switch (*format) {
    case ImageFormat::Png:
      return decode_png_rows(bytes, rows);
    case ImageFormat::Jpeg:
      return decode_jpeg_rows(bytes, rows);
    case ImageFormat::Gif:
      return rows_of(decode_gif(bytes), rows);
    case ImageFormat::Webp:
      return rows_of(decode_webp(bytes), rows);
    case ImageFormat::Bmp:
      return decode_bmp_rows(bytes, rows);
  }
  return false;
}

std::optional<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) {
  auto format = sniff_image(bytes);
  if (!format) return std::nullopt;
  switch (*format) {
    case ImageFormat::Png:
      return decode_png(bytes);
    case ImageFormat::Jpeg:
      return decode_jpeg(bytes);
    case ImageFormat::Gif:
      return decode_gif(bytes);
    case ImageFormat::Webp:
      return decode_webp(bytes);
    case ImageFormat::Bmp:
      return decode_bmp(bytes);
  }
  return std::nullopt;
}

}  // namespace skein
