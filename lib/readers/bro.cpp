// BRO: signed 2-byte stitches from 256; 0x80 opens an escape whose third byte is the control.
#include "readers/bro.h"

namespace skein {

namespace {

constexpr std::uint64_t kStitchesAt = 256;
constexpr std::uint8_t kEscape = 0x80;

Result<void> long_jump(ByteCursor& in, StitchPattern& out) {
  std::int16_t x = TRY(or_ends_early(read_i16_le(in)));
  std::int16_t y = TRY(or_ends_early(read_i16_le(in)));
  jump_by(out, x, -static_cast<int>(y));
  return {};
}

}  // namespace

Result<void> read_bro(ByteCursor& in, StitchPattern& out) {
  in.pos = kStitchesAt;
  out.stitches.reserve(in.remaining() / 2 + 1);
  while (in.remaining() >= 2) {
    auto r = take_bytes(in, 2);
    if (r[0] != kEscape) {
      stitch_by(out, static_cast<std::int8_t>(r[0]), -static_cast<std::int8_t>(r[1]));
      continue;
    }
    auto control = read_u8(in);
    if (!control) return fallback("BRO ends after a control byte");
    const std::uint8_t k = *control;
    if (k == 0x00) continue;
    if (k == 0x03 || k == 0x7E) {
      TRY(long_jump(in, out));
      continue;
    }
    if (k >= 0xE1 && k <= 0xEF) {
      // The jump that follows a needle is kept even when it moves nothing.
      command_here(out, needle_set_command(static_cast<std::uint64_t>(k - 0xE0) + 1));
      TRY(long_jump(in, out));
      continue;
    }
    break;
  }
  end_here(out);
  return {};
}

}  // namespace skein
