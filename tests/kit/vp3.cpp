/*
 * Assembles VP3 files from the inside out: stitch bytes go into a block, and blocks go behind the
 * file header. Numbers are big-endian, and each text carries its 16-bit byte length, so an empty
 * one still takes two bytes.
 */
#include "kit/vp3.h"

#include "kit/bytes.h"

namespace skein::test {

namespace {
// Values outside -128 to 127 wrap without an error: 200 becomes 0xC8, which reads as -56. Such
// moves need long_stitch.
std::uint8_t byte_of(int v) {
  return static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
}
void text(ByteBuilder& b, const std::string& s) {
  b.u16be(static_cast<std::uint16_t>(s.size())).text(s);
}
}  // namespace

Vp3Stitches& Vp3Stitches::stitch(int dx, int dy) {
  return raw({byte_of(dx), byte_of(dy)});
}
Vp3Stitches& Vp3Stitches::long_stitch(int dx, int dy) {
  auto x = static_cast<std::uint16_t>(static_cast<std::int16_t>(dx));
  auto y = static_cast<std::uint16_t>(static_cast<std::int16_t>(dy));
  // High byte first: a dx of 300 is 0x012C and goes out as 0x01, 0x2C. The closing 0x80 0x02 is
  // part of the escape.
  return raw({0x80, 0x01, static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x),
              static_cast<std::uint8_t>(y >> 8), static_cast<std::uint8_t>(y), 0x80, 0x02});
}
Vp3Stitches& Vp3Stitches::trim() {
  return raw({0x80, 0x03});
}
Vp3Stitches& Vp3Stitches::raw(std::initializer_list<std::uint8_t> b) {
  bytes_.insert(bytes_.end(), b);
  return *this;
}

std::vector<std::uint8_t> vp3_block(const Vp3Block& block) {
  // The body is built apart because its size has to be written before it.
  ByteBuilder body;
  body.i32be(block.start_x).i32be(block.start_y);
  body.u8(static_cast<std::uint8_t>(block.colors.size())).u8(0);
  for (std::uint32_t c : block.colors)
    body.u24be(c).u8(0).u16be(0);
  body.fill(2);
  text(body, block.catalog);
  text(body, block.description);
  text(body, block.brand);
  body.fill(15).fill(3);
  body.bytes(block.stitches.bytes());
  ByteBuilder b;
  b.bytes({0, 2, 0}).u32be(static_cast<std::uint32_t>(body.size())).bytes(body);
  return b.take();
}

std::vector<std::uint8_t> vp3_file(std::int32_t centre_x, std::int32_t centre_y,
                                   const std::vector<Vp3Block>& blocks) {
  ByteBuilder b;
  b.text("%vsm%").u8(0);
  // The texts have no fixed width, so changing this one shifts all that follows. With its 18 bytes
  // the centre lands at 67.
  text(b, "Produced by a test");
  b.fill(7);
  text(b, "");
  b.fill(32).i32be(centre_x).i32be(centre_y).fill(27);
  text(b, "");
  b.fill(24);
  text(b, "");
  b.u16be(static_cast<std::uint16_t>(blocks.size()));
  for (const Vp3Block& block : blocks)
    b.bytes(vp3_block(block));
  return b.take();
}

}  // namespace skein::test
