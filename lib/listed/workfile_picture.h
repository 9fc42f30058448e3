#pragma once
// The picture that some working files and the web app's projects carry inside them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/png.h"
#include "common/result.h"
#include "common/sizes.h"
#include "drawing/picture_helper.h"
#include "images/image.h"
#include "listed/project.h"

namespace skein {

// The icon streams of a compound working file inflate to at most this much.
inline constexpr std::size_t kMaxIconBytes = 16 * kMiB;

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

// The picture fitted within side × side and encoded as PNG in its own layout, or why there is
// none: empty where the file has no picture or it can't be decoded, a named reason where the
// picture is refused from its size before it is decoded (image_size_refusal). Decoded here, in
// this process: the picture helper and the fuzz targets call it.
Result<PngBytes, std::string> workfile_picture_png_in_process(std::span<const std::uint8_t> bytes,
                                                              std::string_view extension,
                                                              std::uint32_t side,
                                                              const std::optional<ProjectKey>& key);

// The same, decoded in the picture helper (drawing/picture_helper.h) within `time`; the reason
// also names a crash, a time-out or exhausted memory there.
Result<PngBytes, std::string> workfile_picture_png(
    std::span<const std::uint8_t> bytes, std::string_view extension, std::uint32_t side,
    const std::optional<ProjectKey>& key, std::chrono::milliseconds time = kPictureTimeLimit);

// The picture helper's answer to a working file's job.
std::vector<std::uint8_t> answer_workfile_job(std::span<const std::uint8_t> payload);

}  // namespace skein
