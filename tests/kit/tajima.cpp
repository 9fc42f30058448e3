/*
 * Encodes moves as DST and EXP bytes. The two builder classes append to their own byte vector and
 * return themselves for chaining; the file functions put a header or padding in front of such
 * bytes. EXP negates y on writing, while DST passes it on unchanged because the bit table already
 * takes y downwards.
 */
#include "kit/tajima.h"

#include <stdexcept>

#include "kit/bytes.h"

namespace skein::test {

namespace {

// Where the plus bit of each weight's pair lives, per axis; the minus bit is the next one up.
struct Digit {
  int byte;
  int x_plus_bit;
  int y_plus_bit;
};
// Rows must run from the lowest weight up, as put_ternary peels off the lowest digit first. The
// moves use only bits 2 to 5 of the third byte, leaving the others to the control.
constexpr Digit kDigits[5] = {
    {0, 0, 6},  // 1
    {1, 0, 6},  // 3
    {0, 2, 4},  // 9
    {1, 2, 4},  // 27
    {2, 2, 4},  // 81
};

void put_ternary(std::array<std::uint8_t, 3>& r, int v, bool is_x) {
  // 121 is 1 + 3 + 9 + 27 + 81, the most five digits can reach.
  if (v < -121 || v > 121) throw std::out_of_range("a DST record moves at most 121 units");
  for (const Digit& d : kDigits) {
    // C++ gives a negative remainder for negative v, so it is brought into 0 to 2, and 2 then
    // becomes -1 with a carry. For 5 the digits are -1, -1, 1, since 9 - 3 - 1 = 5.
    int digit = ((v % 3) + 3) % 3;
    if (digit == 2) digit = -1;
    v = (v - digit) / 3;
    int plus = is_x ? d.x_plus_bit : d.y_plus_bit;
    if (digit == 1) r[d.byte] |= static_cast<std::uint8_t>(1u << plus);
    if (digit == -1) r[d.byte] |= static_cast<std::uint8_t>(1u << (plus + 1));
  }
}

std::uint8_t signed_byte(int v) {
  // -128 is refused because it would be stored as 0x80, the byte that opens an EXP control.
  if (v < -127 || v > 127) throw std::out_of_range("an EXP byte holds -127 to 127");
  return static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
}

}  // namespace

std::array<std::uint8_t, 3> dst_record(int dx, int dy, std::uint8_t control) {
  // The move bits are ORed over the control. kDstEnd already has both y bits of weight 81 set, a
  // pair no digit produces.
  std::array<std::uint8_t, 3> r{0, 0, control};
  put_ternary(r, dx, true);
  put_ternary(r, dy, false);
  return r;
}

DstRecords& DstRecords::record(int dx, int dy, std::uint8_t control) {
  auto r = dst_record(dx, dy, control);
  bytes_.insert(bytes_.end(), r.begin(), r.end());
  return *this;
}

DstRecords& DstRecords::raw(std::initializer_list<std::uint8_t> b) {
  bytes_.insert(bytes_.end(), b);
  return *this;
}

std::vector<std::uint8_t> dst_header(std::string_view text) {
  if (text.size() > 512) throw std::length_error("a DST header is 512 bytes");
  ByteBuilder b;
  b.text(text).pad_to(512, ' ');
  return b.take();
}

std::vector<std::uint8_t> dst_file(std::string_view header_text, const DstRecords& records) {
  ByteBuilder b;
  b.bytes(dst_header(header_text)).bytes(records.bytes());
  return b.take();
}

std::vector<std::uint8_t> padded_records(std::size_t before, const std::vector<std::uint8_t>& r) {
  ByteBuilder b;
  b.fill(before).bytes(r);
  return b.take();
}

ExpStitches& ExpStitches::stitch(int dx, int dy) {
  bytes_.push_back(signed_byte(dx));
  bytes_.push_back(signed_byte(-dy));
  return *this;
}

ExpStitches& ExpStitches::control(std::uint8_t code, int dx, int dy) {
  return raw({0x80, code, signed_byte(dx), signed_byte(-dy)});
}

ExpStitches& ExpStitches::raw(std::initializer_list<std::uint8_t> b) {
  bytes_.insert(bytes_.end(), b);
  return *this;
}

std::vector<std::uint8_t> stx_file(const ExpStitches& stitches) {
  ByteBuilder b;
  // The offset field fills bytes 20 to 23, so the stitches start at 24.
  b.text("STX").pad_to(20).u32le(24).bytes(stitches.bytes());
  return b.take();
}

}  // namespace skein::test
