#pragma once
// Writes JPX files for tests.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace skein::test {

// The header, `color_count` colour entries (zeros), then the stitch bytes, which the header's
// stitch offset points at.
std::vector<std::uint8_t> jpx_file(std::uint32_t color_count,
                                   const std::vector<std::uint8_t>& stitches);

// `count` stitches of (+5, 0), enough for a design 2.5 mm wide or more.
std::vector<std::uint8_t> jpx_row(int count);

}  // namespace skein::test
