/*
 * Surrounds encoded stitch bytes with the offsets, counts and colour lists of three formats. The
 * colours follow the stitches in XXX but precede them in SEW and SHV. Stitch bytes are copied
 * unchecked.
 */
#include "kit/xxx_sew_shv.h"

#include "kit/bytes.h"

namespace skein::test {

std::vector<std::uint8_t> xxx_file_without_end(const std::vector<std::uint8_t>& commands,
                                               std::uint16_t color_count) {
  ByteBuilder b;
  b.pad_to(39).u16le(color_count).pad_to(256).bytes(commands);
  return b.take();
}

std::vector<std::uint8_t> xxx_file(const std::vector<std::uint8_t>& commands,
                                   const std::vector<std::uint32_t>& colors) {
  ByteBuilder b;
  b.bytes(xxx_file_without_end(commands, static_cast<std::uint16_t>(colors.size())));
  b.bytes({0x7F, 0x7F, 0, 0}).fill(2);
  for (std::uint32_t c : colors)
    b.u32be(c);
  return b.take();
}

std::vector<std::uint8_t> sew_file(const std::vector<std::uint16_t>& color_indices,
                                   const std::vector<std::uint8_t>& records) {
  ByteBuilder b;
  b.u16le(static_cast<std::uint16_t>(color_indices.size()));
  for (std::uint16_t i : color_indices)
    b.u16le(i);
  // The count and indices share the space before 7544, which holds up to 3771 indices.
  b.pad_to(7544).bytes(records);
  return b.take();
}

std::vector<std::uint8_t> shv_file(const std::vector<ShvColor>& colors,
                                   const std::vector<std::uint8_t>& records, std::uint8_t w,
                                   std::uint8_t h) {
  ByteBuilder b;
  // The 5 is the length of "title" and must change with it.
  b.pad_to(86).u8(5).text("title").u8(w).u8(h);
  // Two rows share a byte, an odd height being rounded up: 3 × 5 takes 3 * 3 = 9 bytes, plus 4
  // more.
  b.fill(static_cast<std::size_t>((h + 1) / 2) * w + 4, 0xEE);
  b.u8(static_cast<std::uint8_t>(colors.size())).fill(18);
  for (const ShvColor& c : colors)
    b.u32be(c.stitches).u8(c.code).fill(9);
  // The stitch data begins two bytes before the end of the last colour record.
  std::vector<std::uint8_t> out = b.take();
  // Each colour record is 14 bytes, so the last keeps 12. Without colours there is no record to
  // cut, and shortening would eat into the 18 bytes before them.
  if (!colors.empty()) out.resize(out.size() - 2);
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

}  // namespace skein::test
