// XXX: stitch commands from offset 256 until an end code, and the thread colours behind it.
#include "readers/xxx.h"

namespace skein {

namespace {

constexpr std::uint64_t kColorCountAt = 39;
constexpr std::uint64_t kCommandsAt = 256;
constexpr std::uint8_t kLongJumpA = 0x7D;
constexpr std::uint8_t kLongJumpB = 0x7E;
constexpr std::uint8_t kCommand = 0x7F;
enum class Control : std::uint8_t { Jump = 0x01, Trim = 0x03, ColorChange = 0x08, End = 0x18 };
constexpr std::uint8_t kFirstColorChangeRange = 0x0A;
constexpr std::uint8_t kLastColorChangeRange = 0x17;

bool is_color_change(std::uint8_t b) {
  return b == static_cast<std::uint8_t>(Control::ColorChange) ||
         (b >= kFirstColorChangeRange && b <= kLastColorChangeRange);
}

bool is_end(std::uint8_t b) {
  return b == kCommand || b == static_cast<std::uint8_t>(Control::End);
}

// The colours follow the end code; the list stops quietly at the end of the file.
Result<void> read_colors(ByteCursor& in, StitchPattern& out, std::optional<std::uint16_t> count) {
  (void)take_bytes(in, 2);
  const std::uint16_t n = TRY(or_ends_early(count));
  for (unsigned i = 0; i < n; ++i) {
    auto color = read_u32_be(in);
    if (!color) break;
    add_thread(out, PatternThread::colored(*color));
  }
  return {};
}

}  // namespace

Result<void> read_xxx(ByteCursor& in, StitchPattern& out) {
  in.pos = kColorCountAt;
  const std::optional<std::uint16_t> color_count = read_u16_le(in);
  in.pos = kCommandsAt;
  out.stitches.reserve(in.remaining() / 2 + 1);
  // Where the stitches stop: at the end code, or at the designed text of what went wrong.
  bool ended = false;
  std::string_view refused = "XXX ends without its end code";
  write_stitches(out, [&](auto& to) {
    while (auto a = read_u8(in)) {
      if (*a == kLongJumpA || *a == kLongJumpB) {
        const std::optional<std::int16_t> x = read_i16_le(in);
        const std::optional<std::int16_t> y = x ? read_i16_le(in) : std::nullopt;
        if (!y) {
          refused = kEndsEarly;
          return;
        }
        to.jump_by(*x, -*y);
        continue;
      }
      if (*a != kCommand) {
        const std::optional<std::int8_t> b = read_i8(in);
        if (!b) {
          refused = kEndsEarly;
          return;
        }
        to.stitch_by(static_cast<std::int8_t>(*a), -*b);
        continue;
      }
      auto b = read_u8(in);
      if (!b) {
        refused = "XXX ends inside a command";
        return;
      }
      // Every command is four bytes long, whichever of them it uses.
      auto args = take_bytes(in, 2);
      const bool jump = *b == static_cast<std::uint8_t>(Control::Jump);
      const bool trim = *b == static_cast<std::uint8_t>(Control::Trim);
      if ((jump || trim) && args.size() < 2) {
        refused = kEndsEarly;
        return;
      }
      if (jump) {
        to.jump_by(static_cast<std::int8_t>(args[0]), -static_cast<std::int8_t>(args[1]));
      } else if (trim) {
        const auto c = static_cast<std::int8_t>(args[0]), d = static_cast<std::int8_t>(args[1]);
        to.command_here(StitchCommand::Trim);
        if (c != 0 || d != 0) to.jump_by(c, -d);
      } else if (is_color_change(*b)) {
        to.command_here(StitchCommand::ColorChange);
      } else if (is_end(*b)) {
        to.command_here(StitchCommand::End);
        ended = true;
        return;
      }
    }
  });
  if (!ended) return fallback(refused);
  return read_colors(in, out, color_count);
}

}  // namespace skein
