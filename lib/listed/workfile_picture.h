#pragma once
// The picture that some working files and the web app's projects carry inside them.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "codec/png.h"
#include "images/image.h"
#include "listed/project.h"

namespace skein {

// The icon streams of a compound working file inflate to at most this much.
inline constexpr std::size_t kMaxIconBytes = 16'777'216;

// The decoded picture inside a file of the given extension (any case), or none. `key` opens
// sealed projects; without it they have no picture.
std::optional<DecodedImage> workfile_picture(std::span<const std::uint8_t> bytes,
                                             std::string_view extension,
                                             const std::optional<ProjectKey>& key);

// The size a picture of w × h takes when fitted within side × side; never enlarged.
struct FittedSize {
  std::uint32_t width;
  std::uint32_t height;
};
FittedSize fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t side);

// The picture fitted within side × side and encoded as PNG in its own layout, or none.
std::optional<PngBytes> workfile_picture_png(std::span<const std::uint8_t> bytes,
                                             std::string_view extension, std::uint32_t side,
                                             const std::optional<ProjectKey>& key);

}  // namespace skein
