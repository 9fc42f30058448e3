#pragma once
// A decoded picture in the layout its decoder produced, and the decoders that make one.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/image_limits.h"
#include "codec/pixel_layout.h"
#include "common/sizes.h"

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
inline constexpr std::uint64_t kMaxImageBytes = 512 * kMiB;

// Why a picture of this size is refused (past kMaxImagePixels or kMaxImageSide), or none.
std::optional<std::string> image_size_refusal(std::uint64_t width, std::uint64_t height);

// The bytes of a picture of this size and layout, or none for a size image_size_refusal
// refuses or above kMaxImageBytes.
std::optional<std::size_t> image_bytes(std::uint64_t width, std::uint64_t height,
                                       PixelLayout layout);

std::optional<DecodedImage> decode_png(std::span<const std::uint8_t> bytes);
std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes);
std::optional<DecodedImage> decode_gif(std::span<const std::uint8_t> bytes);
std::optional<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes);
std::optional<DecodedImage> decode_bmp(std::span<const std::uint8_t> bytes);

// Decodes with the decoder of the sniffed format; none when no format matches or it fails.
std::optional<DecodedImage> decode_image(std::span<const std::uint8_t> bytes);

// Takes a decoded picture one row at a time, top to bottom, so that a picture far larger than
// what is made of it never has to be held whole.
class ImageRows {
 public:
  virtual ~ImageRows() = default;
  // The picture's size and layout, before any row and after its size has passed the decoder
  // limit; false refuses the picture.
  virtual bool start(std::uint32_t width, std::uint32_t height, PixelLayout layout) = 0;
  // The next row: `width` pixels in the layout.
  virtual void row(std::span<const std::uint8_t> pixels) = 0;
  // Why the decoder refused the picture from its size in the header, before start.
  virtual void refused(const std::string& reason) { (void)reason; }
};

// image_bytes for a decoder that gives rows: a size refused for its pixels or sides is told to
// `rows`.
std::optional<std::size_t> image_bytes_for(ImageRows& rows, std::uint64_t width,
                                           std::uint64_t height, PixelLayout layout);

// The decoders that give rows as they decode them; false when decoding fails (rows given
// before the failure may have reached `rows`).
bool decode_png_rows(std::span<const std::uint8_t> bytes, ImageRows& rows);
bool decode_jpeg_rows(std::span<const std::uint8_t> bytes, ImageRows& rows);
bool decode_bmp_rows(std::span<const std::uint8_t> bytes, ImageRows& rows);

// Any format into `rows`: PNG, JPEG and BMP row by row as they decode; GIF and WebP, whose
// libraries give no rows of their own, decoded whole first. False when no format matches or
// decoding fails.
bool decode_image_rows(std::span<const std::uint8_t> bytes, ImageRows& rows);

// Rows gathered into a whole picture.
class WholeImage final : public ImageRows {
 public:
  bool start(std::uint32_t width, std::uint32_t height, PixelLayout layout) override;
  void row(std::span<const std::uint8_t> pixels) override;
  // The picture once all its rows have come; none before.
  std::optional<DecodedImage> take();

 private:
  DecodedImage image_;
  std::size_t expected_ = 0;
};

}  // namespace skein
