#pragma once
// Writes ZHS files for tests.

#include <cstdint>
#include <string_view>
#include <vector>

namespace skein::test {

// A 3-byte stitch record of kind `kind` whose decoded steps are the signed bytes x and y: the
// bits are interleaved across the two bytes as the file stores them.
std::vector<std::uint8_t> zhs_record(std::uint8_t kind, std::int8_t x, std::int8_t y);

// The header, the thread block (colours 0xRRGGBB and the names text) and the stitch records.
std::vector<std::uint8_t> zhs_file(const std::vector<std::uint32_t>& colors, std::string_view names,
                                   const std::vector<std::uint8_t>& records);

}  // namespace skein::test
