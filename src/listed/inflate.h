#pragma once
// Deflate streams inflated under an output limit, so a small file can't unpack into all of memory.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace skein {

enum class DeflateWrapper : std::uint8_t {
  Raw,   // bare deflate blocks
  Zlib,  // a two-byte header and an Adler-32 trailer around them
};

// Inflates `input` into at most `limit` bytes. Output stops at the limit without an error and
// the rest of the stream is not read; a stream that ends early gives what it held. None for a
// decompression error met before the limit.
std::optional<std::vector<std::uint8_t>> inflate_limited(std::span<const std::uint8_t> input,
                                                         std::size_t limit, DeflateWrapper wrapper);

}  // namespace skein
