#pragma once
// Large pictures of shown designs, drawn anew on each request from the file or zip member.

#include <cstdint>
#include <optional>
#include <string>

#include "backend/shared.h"
#include "codec/png.h"
#include "common/result.h"

namespace skein {

inline constexpr std::uint32_t kSmallestPicture = 64;
inline constexpr std::uint32_t kLargestPicture = 4096;
inline constexpr std::uint32_t kSavedPicture = 1600;

struct DrawnPicture {
  std::string name;  // what a saved copy is named after
  PngBytes png;
};

// The shown record at that path (and member, when given), read and drawn at the size kept
// within 64 to 4096; the error is a short text for the user. A path the page knows only by
// its text finds its record too (record_path_for). The state lock is held only to find the
// record.
Result<DrawnPicture> draw_picture(Shared& shared, const std::string& path,
                                  const std::optional<std::string>& inner, std::uint32_t size);

}  // namespace skein
