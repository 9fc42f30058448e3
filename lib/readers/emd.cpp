// EMD: signed 2-byte stitches from 48; 0x80 escapes for jumps, trims and colour changes.
#include "readers/emd.h"

namespace skein {

namespace {

constexpr std::uint64_t kStitchesAt = 48;
constexpr std::uint8_t kEscape = 0x80;

}  // namespace

Result<void> read_emd(ByteCursor& in, StitchPattern& out) {
  in.pos = kStitchesAt;
  // No record shorter than two bytes adds an entry, so half the remaining bytes is enough, plus
  // one for the end.
  out.stitches.reserve(in.remaining() / 2 + 1);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= 2) {
      auto r = take_bytes(in, 2);
      if (r[0] != kEscape) {
        // The y byte is negated: 05 FE moves by x 5, y 2.
        to.stitch_by(static_cast<std::int8_t>(r[0]), -static_cast<std::int8_t>(r[1]));
        continue;
      }
      const std::uint8_t b = r[1];
      if (b == 0x80) {
        if (in.remaining() < 2) break;
        auto jump = take_bytes(in, 2);
        to.jump_by(static_cast<std::int8_t>(jump[0]), -static_cast<std::int8_t>(jump[1]));
      } else if (b == 0x90 || b == 0xAD) {
        to.command_here(StitchCommand::Trim);
      } else if (b == 0x2A) {
        to.command_here(StitchCommand::ColorChange);
      } else if (b != 0x7D) {
        // An unknown escape stops the loop but keeps what was read, and the end is still appended;
        // 0x7D is skipped.
        break;
      }
    }
  });
  end_here(out);
  return {};
}

}  // namespace skein
