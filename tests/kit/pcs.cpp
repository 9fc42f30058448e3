/*
 * Writes the two PC-family layouts from the same records: pcs_file little-endian with four-byte
 * RGB entries, pcm_file big-endian with two-byte palette indices.
 */
#include "kit/pcs.h"

#include "kit/bytes.h"

namespace skein::test {

std::vector<std::uint8_t> pcs_file(const std::vector<std::uint32_t>& colors,
                                   const std::vector<PcRecord>& records) {
  ByteBuilder b;
  b.u16le(0).u16le(static_cast<std::uint16_t>(colors.size()));
  for (std::uint32_t rgb : colors)
    b.u24be(rgb).u8(0);
  // The count field has 16 bits, so up to 65535 records can be counted.
  b.u16le(static_cast<std::uint16_t>(records.size()));
  // Only the low 24 bits of a coordinate are meant to be kept: -1 becomes 0xFFFFFF.
  for (const PcRecord& r : records)
    b.u8(0)
        .u24le(static_cast<std::uint32_t>(r.x))
        .u8(0)
        .u24le(static_cast<std::uint32_t>(r.y))
        .u8(r.control);
  return b.take();
}

std::vector<std::uint8_t> pcm_file(const std::vector<std::uint16_t>& palette_indices,
                                   const std::vector<PcRecord>& records) {
  ByteBuilder b;
  b.u16be(0).u16be(static_cast<std::uint16_t>(palette_indices.size()));
  for (std::uint16_t index : palette_indices)
    b.u16be(index);
  b.u16be(static_cast<std::uint16_t>(records.size()));
  // Here the zero byte follows each coordinate instead of preceding it.
  for (const PcRecord& r : records)
    b.u24be(static_cast<std::uint32_t>(r.x))
        .u8(0)
        .u24be(static_cast<std::uint32_t>(r.y))
        .u8(0)
        .u8(r.control);
  return b.take();
}

}  // namespace skein::test
