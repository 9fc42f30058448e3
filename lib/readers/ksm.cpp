// KSM: 3-byte records [y, x, control] from 512. After a cut the machine moves without sewing
// until a code says it sews again, so moves in that state are jumps.
#include "readers/ksm.h"

namespace skein {

namespace {

constexpr std::uint64_t kStitchesAt = 512;

}  // namespace

Result<void> read_ksm(ByteCursor& in, StitchPattern& out) {
  in.pos = kStitchesAt;
  out.stitches.reserve(in.remaining() / 3 * 2 + 1);
  write_stitches(out, [&](auto& to) {
    bool trimmed = false;
    bool stitched = false;
    while (in.remaining() >= 3) {
      auto r = take_bytes(in, 3);
      const std::uint8_t control = r[2];
      int dx = r[1];
      if (control & 0x40) dx = -dx;
      int dy = -static_cast<int>(r[0]);
      if (control & 0x20) dy = r[0];
      if (dx != 0 || dy != 0) {
        if (trimmed) {
          to.jump_by(dx, dy);
        } else {
          to.stitch_by(dx, dy);
          stitched = true;
        }
      }
      const int code = control & 0x1F;
      if (code == 0) continue;
      if (code == 5) {
        to.command_here(StitchCommand::Stop);
      } else if (code == 7 || code == 19 || code == 29) {
        if (stitched) to.command_here(StitchCommand::Trim);
        trimmed = true;
      } else if (code >= 11 && code <= 18) {
        to.command_here(needle_set_command(static_cast<std::uint64_t>(code - 10) + 1));
        trimmed = true;
      } else if (code == 23 || code == 24 || code == 25 || code == 27) {
        trimmed = false;
      } else {
        break;
      }
    }
  });
  end_here(out);
  return {};
}

}  // namespace skein
