#pragma once
// Writes Tajima-family and EXP files for tests and benchmarks. Every move is given as the
// pattern sees it: y grows downwards.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace skein::test {

// Control bytes of a DST record's third byte (the two low bits are always set).
inline constexpr std::uint8_t kDstStitch = 0x03;
inline constexpr std::uint8_t kDstJump = 0x83;
inline constexpr std::uint8_t kDstColorChange = 0xC3;
inline constexpr std::uint8_t kDstAltMode = 0x43;
inline constexpr std::uint8_t kDstEnd = 0xF3;

// One DST record: each of dx and dy (-121 to 121) as balanced-ternary digits of the weights
// 1, 3, 9, 27 and 81, with `control` ORed into the third byte.
std::array<std::uint8_t, 3> dst_record(int dx, int dy, std::uint8_t control = kDstStitch);

class DstRecords {
 public:
  DstRecords& stitch(int dx, int dy) { return record(dx, dy, kDstStitch); }
  DstRecords& jump(int dx, int dy) { return record(dx, dy, kDstJump); }
  DstRecords& color_change(int dx = 0, int dy = 0) { return record(dx, dy, kDstColorChange); }
  DstRecords& alt_mode(int dx = 0, int dy = 0) { return record(dx, dy, kDstAltMode); }
  DstRecords& end() { return record(0, 0, kDstEnd); }
  DstRecords& record(int dx, int dy, std::uint8_t control);
  DstRecords& raw(std::initializer_list<std::uint8_t> bytes);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A 512-byte DST header: `text` as it is, padded with spaces. Lines are the caller's, with the
// line ends it wants to test.
std::vector<std::uint8_t> dst_header(std::string_view text);

// A header holding `header_text`, then the records.
std::vector<std::uint8_t> dst_file(std::string_view header_text, const DstRecords& records);

// `before` bytes of zeros, then the records: EXY (256), TAP (0).
std::vector<std::uint8_t> padded_records(std::size_t before, const std::vector<std::uint8_t>& r);

// EXP: a stitch is two signed bytes (x, -y); controls are 0x80, the control, then x, -y.
class ExpStitches {
 public:
  ExpStitches& stitch(int dx, int dy);
  ExpStitches& long_stitch(int dx, int dy) { return control(0x02, dx, dy); }
  ExpStitches& jump(int dx, int dy) { return control(0x04, dx, dy); }
  ExpStitches& color_change(int dx = 0, int dy = 0) { return control(0x01, dx, dy); }
  ExpStitches& trim() { return control(0x80, 0, 0); }
  ExpStitches& control(std::uint8_t code, int dx, int dy);
  ExpStitches& raw(std::initializer_list<std::uint8_t> bytes);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// STX: 24 bytes whose last u32 points just past them, then the EXP stitches.
std::vector<std::uint8_t> stx_file(const ExpStitches& stitches);

}  // namespace skein::test
