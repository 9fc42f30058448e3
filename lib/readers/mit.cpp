// MIT: headerless 2-byte records; the low five bits of each byte are half a step, the top bit
// its sign, and the two bits between them in both bytes together make the record's control.
#include "readers/mit.h"

#include <optional>

namespace skein {

namespace {

constexpr std::uint64_t kRecordSize = 2;
constexpr std::uint8_t kMagnitude = 0x1F;
constexpr std::uint8_t kSign = 0x80;
constexpr std::uint8_t kControlBits = 0x60;

enum class Control : std::uint8_t { End = 0, ColorChange = 8, Jump = 12 };
// A control 8 changes colour only straight after a control 7; elsewhere it is nothing.
constexpr std::uint8_t kBeforeColorChange = 7;

}  // namespace

Result<void> read_mit(ByteCursor& in, StitchPattern& out) {
  out.stitches.reserve(in.remaining() / kRecordSize + 1);
  write_stitches(out, [&](auto& to) {
    std::optional<std::uint8_t> previous;
    while (in.remaining() >= kRecordSize) {
      auto r = take_bytes(in, kRecordSize);
      int x = (r[0] & kMagnitude) * 2;
      if (r[0] & kSign) x = -x;
      int y = -(r[1] & kMagnitude) * 2;
      if (r[1] & kSign) y = -y;
      auto control =
          static_cast<std::uint8_t>(((r[0] & kControlBits) >> 3) | ((r[1] & kControlBits) >> 5));
      switch (static_cast<Control>(control)) {
        case Control::End:
          // Files carry ends mid-way; what follows is still part of the design.
          to.command_here(StitchCommand::End);
          break;
        case Control::ColorChange:
          if (previous == kBeforeColorChange) to.command_here(StitchCommand::ColorChange);
          break;
        case Control::Jump:
          to.jump_by(x, y);
          break;
        default:
          to.stitch_by(x, y);
          break;
      }
      previous = control;
    }
  });
  end_here(out);
  return {};
}

}  // namespace skein
