// JPX: a little-endian header with the stitch offset and a colour count, colour entries that
// hold no usable colour, then 2-byte stitch records with 0x80 escapes.
#include "readers/jpx.h"

namespace skein {

namespace {

constexpr std::int64_t kToColorCount = 28;    // from the end of the stitch offset
constexpr std::int64_t kToColorEntries = 24;  // from the end of the colour count
constexpr std::int64_t kColorEntrySize = 4;
constexpr std::uint64_t kRecordSize = 2;
constexpr std::uint8_t kEscape = 0x80;
enum class Escape : std::uint8_t { ColorChange = 0x01, Jump = 0x02 };

void read_stitches(ByteCursor& in, StitchPattern& out) {
  out.stitches.reserve(in.remaining() / kRecordSize + 1);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= kRecordSize) {
      auto r = take_bytes(in, kRecordSize);
      auto a = static_cast<std::int8_t>(r[0]);
      auto b = static_cast<std::int8_t>(r[1]);
      if (r[0] != kEscape) {
        to.stitch_by(a, -b);
        continue;
      }
      if (in.remaining() < 2) return;
      auto args = take_bytes(in, 2);
      auto c = static_cast<std::int8_t>(args[0]);
      auto d = static_cast<std::int8_t>(args[1]);
      switch (static_cast<Escape>(r[1])) {
        case Escape::ColorChange:
          to.command_here(StitchCommand::ColorChange);
          // The change carries the move to the next colour's start, when it has one.
          if (c != 0 && d != 0) to.jump_by(c, -d);
          break;
        case Escape::Jump:
          to.jump_by(c, -d);
          break;
        default:
          return;
      }
    }
  });
}

}  // namespace

Result<void> read_jpx(ByteCursor& in, StitchPattern& out, const ReadOptions& options) {
  auto stitch_offset = read_u32_le(in);
  TRY(reader_seek(in, kToColorCount, Seek::Relative));
  std::uint32_t color_count = TRY(or_ends_early(read_u32_le(in)));
  std::uint32_t stitches_at = TRY(or_ends_early(stitch_offset));
  TRY(reader_seek(in, kToColorEntries, Seek::Relative));
  if (options.jpx_colors == JpxColors::StandIn) {
    (void)take_bytes(in, static_cast<std::int64_t>(color_count) * kColorEntrySize);
  } else if (color_count != 0 && in.remaining() >= kColorEntrySize) {
    return fallback("JPX colors are made up at random");
  }
  TRY(reader_seek(in, stitches_at, Seek::Absolute));
  read_stitches(in, out);
  end_here(out);
  return {};
}

}  // namespace skein
