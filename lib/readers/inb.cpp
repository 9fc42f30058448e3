// INB: 3-byte records [x, y, control] from 8192, unsigned moves with the signs in the control.
#include "readers/inb.h"

namespace skein {

namespace {

constexpr std::uint64_t kStitchesAt = 8192;

}  // namespace

Result<void> read_inb(ByteCursor& in, StitchPattern& out) {
  in.pos = kStitchesAt;
  out.stitches.reserve(in.remaining() / 3 + 1);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= 3) {
      auto r = take_bytes(in, 3);
      const std::uint8_t control = r[2];
      int dx = r[0];
      if (control & 0x40) dx = -dx;
      int dy = -static_cast<int>(r[1]);
      if (control & 0x20) dy = r[1];
      const int code = control & 0x0F;
      if (code == 0)
        to.stitch_by(dx, dy);
      else if (code == 1)  // this format's colour change moves
        to.move_by(dx, dy, command_code(StitchCommand::ColorChange));
      else if (code == 2)
        to.jump_by(dx, dy);
      else
        break;
    }
  });
  end_here(out);
  return {};
}

}  // namespace skein
