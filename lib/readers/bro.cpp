// BRO: signed 2-byte stitches from 256; 0x80 opens an escape whose third byte is the control.
#include "readers/bro.h"

namespace skein {

namespace {

constexpr std::uint64_t kStitchesAt = 256;
constexpr std::uint8_t kEscape = 0x80;

// False when the file ends inside the jump.
template <class Writer>
bool long_jump(ByteCursor& in, Writer& to) {
  const std::optional<std::int16_t> x = read_i16_le(in);
  if (!x) return false;
  const std::optional<std::int16_t> y = read_i16_le(in);
  if (!y) return false;
  to.jump_by(*x, -static_cast<int>(*y));
  return true;
}

}  // namespace

Result<void> read_bro(ByteCursor& in, StitchPattern& out) {
  in.pos = kStitchesAt;
  out.stitches.reserve(in.remaining() / 2 + 1);
  std::string_view refused;
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= 2) {
      auto r = take_bytes(in, 2);
      if (r[0] != kEscape) {
        to.stitch_by(static_cast<std::int8_t>(r[0]), -static_cast<std::int8_t>(r[1]));
        continue;
      }
      auto control = read_u8(in);
      if (!control) {
        refused = "BRO ends after a control byte";
        return;
      }
      const std::uint8_t k = *control;
      if (k == 0x00) continue;
      if (k >= 0xE1 && k <= 0xEF) {
        // The jump that follows a needle is kept even when it moves nothing.
        to.command_here(needle_set_command(static_cast<std::uint64_t>(k - 0xE0) + 1));
      } else if (k != 0x03 && k != 0x7E) {
        break;
      }
      if (!long_jump(in, to)) {
        refused = kEndsEarly;
        return;
      }
    }
  });
  if (!refused.empty()) return fallback(refused);
  end_here(out);
  return {};
}

}  // namespace skein
