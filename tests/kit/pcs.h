#pragma once
// Writes PC-family files (pcd, pcq, pcs with RGB threads; pcm with palette indices).

#include <cstdint>
#include <vector>

namespace skein::test {

// One 9-byte record: coordinates in file units (signed 24-bit), y upwards as the file has it.
struct PcRecord {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t control = 0;
};

inline PcRecord pc_stitch(std::int32_t x, std::int32_t y) {
  return {x, y, 0x00};
}
inline PcRecord pc_jump(std::int32_t x, std::int32_t y) {
  return {x, y, 0x04};
}
inline PcRecord pc_color_change() {
  return {0, 0, 0x01};
}

// `colors` are 0xRRGGBB; the stitch count field is written as the number of records.
std::vector<std::uint8_t> pcs_file(const std::vector<std::uint32_t>& colors,
                                   const std::vector<PcRecord>& records);
std::vector<std::uint8_t> pcm_file(const std::vector<std::uint16_t>& palette_indices,
                                   const std::vector<PcRecord>& records);

}  // namespace skein::test
