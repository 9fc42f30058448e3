/*
 * Lays out a minimal JPX file, and a run of stitch bytes to put in it.
 */
#include "kit/jpx.h"

#include "kit/bytes.h"

namespace skein::test {

std::vector<std::uint8_t> jpx_file(std::uint32_t color_count,
                                   const std::vector<std::uint8_t>& stitches) {
  ByteBuilder b;
  // The first field is the stitch offset: two colours give 60 + 8 = 68.
  b.u32le(60 + 4 * color_count).pad_to(32).u32le(color_count).pad_to(60);
  b.fill(4 * static_cast<std::size_t>(color_count));
  b.bytes(stitches);
  return b.take();
}

std::vector<std::uint8_t> jpx_row(int count) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    bytes.push_back(5);
    bytes.push_back(0);
  }
  return bytes;
}

}  // namespace skein::test
