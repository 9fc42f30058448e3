// U01 and the two Barudan DAT variants: 3-byte records whose control byte carries the signs.
#include "readers/u01.h"

namespace skein {

namespace {

constexpr std::int64_t kU01HeaderSize = 256;
constexpr std::uint64_t kDatSecondVariantAt = 256;

// Zero displacement adds nothing, so a record that only carries a command leaves just that command
// in the pattern.
template <class Writer>
void jump_if_moved(Writer& to, int dx, int dy) {
  if (dx != 0 || dy != 0) to.jump_by(dx, dy);
}

template <class Writer>
void stitch_if_moved(Writer& to, int dx, int dy) {
  if (dx != 0 || dy != 0) to.stitch_by(dx, dy);
}

// Records here are [dx, dy, control]. It appends to what the pattern already holds and adds no
// end; read_dat does that.
void read_dat_second_variant(ByteCursor& in, StitchPattern& out) {
  in.pos = kDatSecondVariantAt;
  // One slot per record plus the end; a command that also moves takes two, so the list may still
  // grow.
  out.stitches.reserve(out.stitches.size() + in.remaining() / 3 + 1);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= 3) {
      auto r = take_bytes(in, 3);
      // Sign and magnitude, not two's complement: 0x85 gives dx -5. The y axis is flipped, so the
      // same byte gives dy +5.
      int dx = r[0] & 0x7F;
      if (r[0] & 0x80) dx = -dx;
      int dy = -(r[1] & 0x7F);
      if (r[1] & 0x80) dy = -dy;
      switch (r[2]) {
        case 0x07:
        case 0x84:
          to.stitch_by(dx, dy);
          break;
        case 0x04:
          to.jump_by(dx, dy);
          break;
        case 0x80:
          to.command_here(StitchCommand::Trim);
          jump_if_moved(to, dx, dy);
          break;
        case 0x87:
          to.command_here(StitchCommand::ColorChange);
          jump_if_moved(to, dx, dy);
          break;
        default:
          // An unknown control byte stops the reading but keeps the stitches decoded so far.
          return;
      }
    }
  });
}

}  // namespace

Result<bool> read_u01_stitches(ByteCursor& in, StitchPattern& out, U01Mode mode) {
  const bool dat_mode = mode == U01Mode::Dat;
  out.stitches.reserve(out.stitches.size() + in.remaining() / 3 + 1);
  // A return inside the lambda leaves only the lambda, so these flags carry the reason out to the
  // checks below.
  bool not_this_format = false;
  bool dat_needle = false;
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= 3) {
      auto r = take_bytes(in, 3);
      const std::uint8_t control = r[0];
      // Tested on every record, so earlier ones may already be in the pattern when this fails.
      if (dat_mode && !(control & 0x80)) {
        not_this_format = true;
        return;
      }
      // Magnitudes use the full byte, 0 to 255, with signs in the control byte: [0xA1, 10, 5] is a
      // jump by dx -5, dy -10.
      int dx = r[2];
      if (control & 0x20) dx = -dx;
      int dy = -static_cast<int>(r[1]);
      if (control & 0x40) dy = r[1];
      const int f = control & 0x1F;
      // Codes 24 to 31 finish the data normally: the end is still appended and the answer is true.
      if (f >= 24) break;
      switch (f) {
        case 0:
          to.stitch_by(dx, dy);
          break;
        case 1:
          to.jump_by(dx, dy);
          break;
        case 2:
          // The command goes in ahead of the record's own move.
          to.command_here(StitchCommand::Fast);
          stitch_if_moved(to, dx, dy);
          break;
        case 3:
          to.command_here(StitchCommand::Fast);
          jump_if_moved(to, dx, dy);
          break;
        case 4:
          to.command_here(StitchCommand::Slow);
          stitch_if_moved(to, dx, dy);
          break;
        case 5:
          to.command_here(StitchCommand::Slow);
          jump_if_moved(to, dx, dy);
          break;
        case 6:
        case 7:
          to.command_here(StitchCommand::Trim);
          jump_if_moved(to, dx, dy);
          break;
        case 8:
          to.command_here(StitchCommand::Stop);
          jump_if_moved(to, dx, dy);
          break;
        default:  // 9 to 23: needles 1 to 15
          if (dat_mode) {
            dat_needle = true;
            return;
          }
          // Control 0x89 gives f = 9, needle 1, passed on as 2.
          to.command_here(needle_set_command(static_cast<std::uint64_t>(f - 8) + 1));
          jump_if_moved(to, dx, dy);
          break;
      }
    }
  });
  if (not_this_format) return false;
  // A failure, not false, so read_dat doesn't go on to the second variant.
  if (dat_needle) return fallback("a Barudan DAT needle (no needle-out command is supported)");
  end_here(out);
  return true;
}

Result<void> read_u01(ByteCursor& in, StitchPattern& out) {
  TRY(reader_seek(in, kU01HeaderSize, Seek::Relative));
  TRY(read_u01_stitches(in, out, U01Mode::U01));
  return {};
}

Result<void> read_dat(ByteCursor& in, StitchPattern& out) {
  // True means the end is already appended. After false no rewind is needed, as the second variant
  // sets its own position.
  if (TRY(read_u01_stitches(in, out, U01Mode::Dat))) return {};
  read_dat_second_variant(in, out);
  end_here(out);
  return {};
}

}  // namespace skein
