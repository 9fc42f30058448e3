/*
 * Collects JEF stitch bytes through chained calls and puts them behind a header that records where
 * they start. A plain stitch is two bytes, while jumps, colour changes and the end are four-byte
 * records opening with 0x80.
 */
#include "kit/jef.h"

#include <random>

namespace skein::test {

namespace {
// Two's complement in one byte: -3 becomes 253. Offsets should stay within -127 to 127, as -128
// would give 0x80, the byte that opens a record.
std::uint8_t byte_of(int v) {
  return static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
}
}  // namespace

// The file stores y upwards; the reader negates it, so a test's dy is written negated.
JefStitches& JefStitches::stitch(int dx, int dy) {
  bytes_.push_back(byte_of(dx));
  bytes_.push_back(byte_of(-dy));
  return *this;
}
JefStitches& JefStitches::jump(int dx, int dy) {
  return raw({0x80, 0x02, byte_of(dx), byte_of(-dy)});
}
JefStitches& JefStitches::color_change() {
  return raw({0x80, 0x01, 0, 0});
}
JefStitches& JefStitches::end() {
  return raw({0x80, 0x10, 0, 0});
}
JefStitches& JefStitches::raw(std::initializer_list<std::uint8_t> b) {
  bytes_.insert(bytes_.end(), b);
  return *this;
}

std::vector<std::uint8_t> jef_file(const std::vector<std::uint32_t>& color_indices,
                                   const JefStitches& stitches) {
  ByteBuilder b;
  // Four colours put the stitches at 116 + 16 = 132.
  std::uint32_t stitch_data = 116 + 4 * static_cast<std::uint32_t>(color_indices.size());
  b.u32le(stitch_data).pad_to(24).u32le(static_cast<std::uint32_t>(color_indices.size()));
  b.pad_to(116);
  for (std::uint32_t index : color_indices)
    b.u32le(index);
  b.bytes(stitches.bytes());
  return b.take();
}

std::vector<std::uint8_t> jef_fill_design(int stitches, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> wobble(-2, 2);
  JefStitches s;
  // Between 20 and 49 stitches a row, fixed by the seed: 7 gives 27.
  int per_row = 20 + static_cast<int>(seed % 30);
  for (int i = 0; i < stitches; ++i) {
    // Alternate rows run back the other way.
    int along = (i / per_row) % 2 == 0 ? 30 : -30;
    if (i % per_row == per_row - 1)
      s.stitch(wobble(gen), 4);
    else
      s.stitch(along + wobble(gen), wobble(gen) / 2);
    if (i % 1500 == 1499) s.color_change();
  }
  s.end();
  return jef_file({10, 3, 7, 22}, s);
}

}  // namespace skein::test
