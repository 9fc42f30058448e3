// 10o (3-byte records with the signs in the control byte) and 100 (4-byte records whose
// coordinates above 128 count down from 128).
#include "readers/10o.h"

namespace skein {

namespace {

// 128 itself is +128; 129 and above are 128 - v.
int offset_from_128(std::uint8_t v) {
  // So 129 gives -1 and 255 gives -127.
  return v <= 128 ? v : 128 - static_cast<int>(v);
}

}  // namespace

Result<void> read_10o(ByteCursor& in, StitchPattern& out) {
  out.stitches.reserve(in.remaining() / 3 + 1);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= 3) {
      auto r = take_bytes(in, 3);
      const std::uint8_t control = r[0];
      int dx = r[2];
      if (control & 0x20) dx = -dx;
      // The vertical byte counts as negative unless 0x40 is set. The record 0x60, 5, 7 has both
      // sign bits and is a stitch by (-7, 5).
      int dy = -static_cast<int>(r[1]);
      if (control & 0x40) dy = r[1];
      if ((control & 0x1F) == 0) {
        to.stitch_by(dx, dy);
        continue;
      }
      if ((control & 0x1F) == 0x10) {
        to.jump_by(dx, dy);
        continue;
      }
      // Commands are matched on the whole control byte. 0x8A is passed over, and any other value
      // ends the reading with what was gathered so far kept.
      if (control == 0x81)
        to.command_here(StitchCommand::Trim);
      else if (control == 0x82)
        to.command_here(StitchCommand::Stop);
      else if (control == 0x85)
        to.command_here(StitchCommand::ColorChange);
      else if (control != 0x8A)
        break;
    }
  });
  end_here(out);
  return {};
}

Result<void> read_100(ByteCursor& in, StitchPattern& out) {
  out.stitches.reserve(in.remaining() / 4 + 1);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= 4) {
      auto r = take_bytes(in, 4);
      const std::uint8_t control = r[0];
      int dx = offset_from_128(r[2]);
      // The vertical offset is turned round: a byte of 138 is -10 from the helper and moves by
      // +10.
      int dy = -offset_from_128(r[3]);
      // 0x61 is odd too, so it must be tested before the odd values that mean a jump.
      if (control == 0x61)
        to.stitch_by(dx, dy);
      else if (control & 1)
        to.jump_by(dx, dy);
      else
        to.command_here(StitchCommand::ColorChange);
    }
  });
  end_here(out);
  return {};
}

}  // namespace skein
