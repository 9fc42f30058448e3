// NEW: 3-byte records [|dx|, |dy|, flags]; the flags carry both signs and the record's kind.
#include "readers/new.h"

namespace skein {

namespace {

constexpr std::int64_t kHeaderSize = 2;
constexpr std::uint64_t kRecordSize = 3;
constexpr std::uint8_t kNegativeX = 0x40;
constexpr std::uint8_t kPositiveY = 0x20;  // the file's y grows upwards unless this is set
constexpr std::uint8_t kKindBits = 0x1F;
enum class Kind : std::uint8_t { Stitch = 0x00, End = 0x11 };
// Among the other kinds a colour change wins over a jump.
constexpr std::uint8_t kColorChangeBit = 0x02;
constexpr std::uint8_t kJumpBit = 0x01;

}  // namespace

Result<void> read_new(ByteCursor& in, StitchPattern& out) {
  TRY(reader_seek(in, kHeaderSize, Seek::Relative));
  out.stitches.reserve(in.remaining() / kRecordSize + 1);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= kRecordSize) {
      auto r = take_bytes(in, kRecordSize);
      std::uint8_t flags = r[2];
      int dx = (flags & kNegativeX) ? -r[0] : r[0];
      int dy = (flags & kPositiveY) ? r[1] : -r[1];
      auto kind = static_cast<Kind>(flags & kKindBits);
      if (kind == Kind::Stitch)
        to.stitch_by(dx, dy);
      else if (kind == Kind::End)
        break;
      else if (flags & kColorChangeBit)
        to.command_here(StitchCommand::ColorChange);
      else if (flags & kJumpBit)
        to.jump_by(dx, dy);
    }
  });
  end_here(out);
  return {};
}

}  // namespace skein
