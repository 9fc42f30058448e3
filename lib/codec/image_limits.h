#pragma once
// How large a picture the system takes: the decoders check it from a picture's header, and the
// artwork walker from the header of a picture an SVG carries in its text.

#include <cstdint>

namespace skein {

// No more pixels than this, nor a side longer than this: decoding and fitting cost time by
// the pixel whatever the bytes hold, and a picture of a few bytes can claim half a billion
// pixels in one row or column (over a minute). No picture a working file carries comes near.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 26;  // 8192 × 8192
inline constexpr std::uint64_t kMaxImageSide = 32768;

constexpr bool image_side_allowed(std::uint64_t width, std::uint64_t height) {
  return width <= kMaxImageSide && height <= kMaxImageSide;
}

// Both sides within the side limit, so the product can't wrap.
constexpr bool image_size_allowed(std::uint64_t width, std::uint64_t height) {
  return image_side_allowed(width, height) && width * height <= kMaxImagePixels;
}

}  // namespace skein
