#pragma once
// Writes XXX, SEW and SHV files for tests from their stitch bytes.

#include <cstdint>
#include <vector>

namespace skein::test {

// The colour count at 39, the commands from 256, then the colours (big-endian) after the
// end code's four bytes and two more.
std::vector<std::uint8_t> xxx_file(const std::vector<std::uint8_t>& commands,
                                   const std::vector<std::uint32_t>& colors);
// The commands from 256 with nothing after them, and a colour count of `color_count`.
std::vector<std::uint8_t> xxx_file_without_end(const std::vector<std::uint8_t>& commands,
                                               std::uint16_t color_count);

// The palette indices at 0, the stitch records from 7544.
std::vector<std::uint8_t> sew_file(const std::vector<std::uint16_t>& color_indices,
                                   const std::vector<std::uint8_t>& records);

struct ShvColor {
  std::uint32_t stitches;
  std::uint8_t code;
};
// A header with a title and a w x h picture, the colours, then the stitch records.
std::vector<std::uint8_t> shv_file(const std::vector<ShvColor>& colors,
                                   const std::vector<std::uint8_t>& records, std::uint8_t w = 3,
                                   std::uint8_t h = 5);

}  // namespace skein::test
