/*
 * Lays stitch records at fixed offsets, padding up to each offset in ascending order. TbfFile
 * gathers its parts first and writes them in build().
 */
#include "kit/record_files.h"

namespace skein::test {

std::vector<std::uint8_t> records_at(std::size_t start,
                                     std::initializer_list<std::uint8_t> records) {
  // The explicit vector selects the other overload; passing the list on would call this function
  // again.
  return records_at(start, std::vector<std::uint8_t>(records));
}

std::vector<std::uint8_t> records_at(std::size_t start, const std::vector<std::uint8_t>& records) {
  ByteBuilder b;
  b.pad_to(start).bytes(records);
  return b.take();
}

void spx_record(ByteBuilder& b, std::int16_t d, std::int16_t a, std::int8_t g) {
  b.fill(2).i16be(d).i16be(a).i8(g).fill(2);
}

std::vector<std::uint8_t> max_file(const std::vector<std::pair<std::int32_t, std::int32_t>>& points,
                                   std::uint32_t count) {
  ByteBuilder b;
  b.pad_to(213).u32le(count);
  // Masking keeps the low 24 bits of the two's complement, so -2 is stored as 0xFFFFFE.
  for (auto [x, y] : points)
    b.u24le(static_cast<std::uint32_t>(x) & 0xFFFFFF)
        .u8(0)
        .u24le(static_cast<std::uint32_t>(y) & 0xFFFFFF)
        .u8(0);
  return b.take();
}

std::vector<std::uint8_t> max_file(
    const std::vector<std::pair<std::int32_t, std::int32_t>>& points) {
  return max_file(points, static_cast<std::uint32_t>(points.size()));
}

TbfFile& TbfFile::stitch(int dx, int dy) {
  return record(static_cast<std::uint8_t>(dx), static_cast<std::uint8_t>(-dy), 0x80);
}

TbfFile& TbfFile::record(std::uint8_t a, std::uint8_t b, std::uint8_t control) {
  stitches.insert(stitches.end(), {a, b, control});
  return *this;
}

std::vector<std::uint8_t> TbfFile::build() const {
  ByteBuilder b;
  b.pad_to(131).bytes(name).pad_to(266).bytes(needle_order).pad_to(526);
  // Five bytes per colour; with the closing 0, at most 201 colours (1005 + 1 bytes) fit between
  // 526 and 1536.
  for (std::uint32_t rgb : colors)
    b.u8('E').u24be(rgb).u8(0);
  b.u8(0).pad_to(1536).bytes(stitches);
  return b.take();
}

}  // namespace skein::test
