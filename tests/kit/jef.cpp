#include "kit/jef.h"

namespace skein::test {

namespace {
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
  std::uint32_t stitch_data = 116 + 4 * static_cast<std::uint32_t>(color_indices.size());
  b.u32le(stitch_data).pad_to(24).u32le(static_cast<std::uint32_t>(color_indices.size()));
  b.pad_to(116);
  for (std::uint32_t index : color_indices)
    b.u32le(index);
  b.bytes(stitches.bytes());
  return b.take();
}

}  // namespace skein::test
