// ZXY: a big-endian header length at 1, then 3-byte records [flags, |dx|, |dy|].
#include "readers/zxy.h"

namespace skein {

namespace {

constexpr std::uint64_t kHeaderLengthAt = 1;
constexpr std::uint64_t kStitchesAfterHeader = 3;  // the stitch data starts 3 + length in
constexpr std::uint64_t kRecordSize = 3;

constexpr std::uint8_t kNegativeX = 0x08;
constexpr std::uint8_t kPositiveY = 0x04;    // the file's y grows upwards unless this is set
constexpr std::uint8_t kNotSignBits = 0xF3;  // a record with none of these is a plain stitch
constexpr std::uint8_t kJumpBit = 0x02;
constexpr std::uint8_t kControlBit = 0x20;
constexpr std::uint8_t kEndMark = 0xFF;  // in the x byte of a control record

}  // namespace

Result<void> read_zxy(ByteCursor& in, StitchPattern& out) {
  in.pos = kHeaderLengthAt;
  std::uint16_t header_length = TRY(or_ends_early(read_u16_be(in)));
  in.pos = kStitchesAfterHeader + header_length;
  out.stitches.reserve(in.remaining() / kRecordSize + 1);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= kRecordSize) {
      auto r = take_bytes(in, kRecordSize);
      std::uint8_t flags = r[0];
      int dx = (flags & kNegativeX) ? -r[1] : r[1];
      int dy = (flags & kPositiveY) ? r[2] : -r[2];
      if ((flags & kNotSignBits) == 0) {
        to.stitch_by(dx, dy);
      } else if (flags & kJumpBit) {
        to.jump_by(dx, dy);
      } else if (flags & kControlBit) {
        if (r[1] == kEndMark) break;
        to.command_here(needle_set_command(static_cast<std::uint64_t>(r[2]) + 1));
      }
    }
  });
  end_here(out);
  return {};
}

}  // namespace skein
