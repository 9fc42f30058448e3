#pragma once
// The bytes of an SVG file turned into the document text the XML parser reads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/sizes.h"

namespace skein::svg {

inline constexpr std::size_t kMaxUnpackedBytes = 64 * kMiB;

// Whether the bytes are gzip-compressed.
bool is_gzip(std::span<const std::uint8_t> bytes);

// Plain bytes are copied; gzip-compressed bytes are inflated, at most `cap` bytes of output.
// Fails with the refusal's detail text.
Result<std::string> unpack_svg(std::span<const std::uint8_t> bytes,
                               std::size_t cap = kMaxUnpackedBytes);

}  // namespace skein::svg
