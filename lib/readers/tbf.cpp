// TBF: a header with the design's name, the order in which needles are used and the thread
// colours, then 3-byte stitch records whose needle changes walk through that order.
#include "readers/tbf.h"

namespace skein {

namespace {

constexpr std::uint64_t kNameAt = 131;
constexpr std::int64_t kNameBytes = 16;
constexpr std::uint64_t kNeedleOrderAt = 266;
constexpr std::int64_t kNeedleOrderBytes = 256;
constexpr std::uint64_t kThreadsAt = 526;
constexpr std::uint8_t kThreadMark = 0x45;  // 'E'
constexpr std::uint64_t kStitchesAt = 1536;

void read_threads(ByteCursor& in, StitchPattern& out) {
  in.pos = kThreadsAt;
  while (true) {
    auto mark = read_u8(in);
    if (!mark || *mark != kThreadMark) return;
    auto rgb = read_u24_be(in);
    if (!rgb) {
      add_thread(out, PatternThread{});  // cut short: a thread without a colour
      return;
    }
    (void)take_bytes(in, 1);
    add_thread(out, PatternThread::colored(*rgb));
  }
}

}  // namespace

Result<void> read_tbf(ByteCursor& in, StitchPattern& out) {
  in.pos = kNameAt;
  if (!read_bytes(in, kNameBytes)) return fallback("a TBF name that isn't UTF-8");

  in.pos = kNeedleOrderAt;
  // Borrowed from the file; a file that ends at or before its first entry has no order.
  auto needle_order = take_bytes(in, kNeedleOrderBytes);
  std::size_t next_needle = 0;

  read_threads(in, out);

  in.pos = kStitchesAt;
  out.stitches.reserve(in.remaining() / 3 + 1);
  bool past_the_order = false;
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= 3) {
      auto r = take_bytes(in, 3);
      const int dx = static_cast<std::int8_t>(r[0]);
      const int dy = -static_cast<std::int8_t>(r[1]);
      const std::uint8_t control = r[2];
      if (control == 0x80) {
        to.stitch_by(dx, dy);
      } else if (control == 0x90) {
        if (dx != 0 || dy != 0)
          to.jump_by(dx, dy);
        else
          to.command_here(StitchCommand::Trim);
      } else if (control == 0x86) {
        to.command_here(StitchCommand::Trim);
      } else if (control == 0x81) {
        if (next_needle >= needle_order.size()) {
          past_the_order = true;
          return;
        }
        const std::uint8_t needle = needle_order[next_needle++];
        if (needle == 0)
          to.command_here(StitchCommand::Stop);
        else
          to.command_here(needle_set_command(std::uint64_t{needle} + 1));
      } else if (control == 0x40) {
        to.command_here(StitchCommand::Stop);
      } else {
        break;
      }
    }
  });
  if (past_the_order) return fallback("a TBF needle past its order");
  end_here(out);
  return {};
}

}  // namespace skein
