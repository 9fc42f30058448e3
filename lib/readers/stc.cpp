// STC: 3-byte records [dx, dy, code]; codes past the two moves pick a needle.
#include "readers/stc.h"

namespace skein {

namespace {

constexpr std::int64_t kHeaderSize = 40;
constexpr std::uint64_t kRecordSize = 3;
enum class Code : std::uint8_t { Jump = 0, Stitch = 1, End = 25 };
// Code 2 is the first needle, number 0.
constexpr int kFirstNeedleCode = 2;

}  // namespace

Result<void> read_stc(ByteCursor& in, StitchPattern& out) {
  TRY(reader_seek(in, kHeaderSize, Seek::Relative));
  out.stitches.reserve(in.remaining() / kRecordSize + 1);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= kRecordSize) {
      auto r = take_bytes(in, kRecordSize);
      auto dx = static_cast<std::int8_t>(r[0]);
      auto dy = static_cast<std::int8_t>(r[1]);
      switch (static_cast<Code>(r[2])) {
        case Code::Jump:
          to.jump_by(dx, -dy);
          break;
        case Code::Stitch:
          to.stitch_by(dx, -dy);
          break;
        case Code::End:
          return;
        default: {
          int needle = r[2] - kFirstNeedleCode;
          to.command_here(needle_set_command(static_cast<std::uint64_t>(needle + 1)));
          break;
        }
      }
    }
  });
  end_here(out);
  return {};
}

}  // namespace skein
