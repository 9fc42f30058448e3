// INB: 3-byte records [x, y, control] from 8192, unsigned moves with the signs in the control.
#include "readers/inb.h"

namespace skein {

namespace {

constexpr std::uint64_t kStitchesAt = 8192;

}  // namespace

Result<void> read_inb(ByteCursor& in, StitchPattern& out) {
  in.pos = kStitchesAt;
  out.stitches.reserve(in.remaining() / 3 + 1);
  while (in.remaining() >= 3) {
    auto r = take_bytes(in, 3);
    const std::uint8_t control = r[2];
    int dx = r[0];
    if (control & 0x40) dx = -dx;
    int dy = -static_cast<int>(r[1]);
    if (control & 0x20) dy = r[1];
    const int code = control & 0x0F;
    if (code == 0)
      stitch_by(out, dx, dy);
    else if (code == 1)
      color_change_by(out, dx, dy);  // this format's colour change moves
    else if (code == 2)
      jump_by(out, dx, dy);
    else
      break;
  }
  end_here(out);
  return {};
}

}  // namespace skein
