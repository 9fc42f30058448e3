// SHV: a header with a picture to pass over, colours with their stitch counts, then 2-byte
// records in which the colour changes come from the counts, not from commands.
#include "readers/shv.h"

#include <array>
#include <vector>

namespace skein {

namespace {

// How far the title's length byte lies from the cursor's position on entry.
constexpr std::int64_t kTitleAt = 86;
constexpr std::int64_t kAfterColorCount = 18;
constexpr std::int64_t kRecordTail = 9;
constexpr std::uint8_t kEscape = 0x80;
enum class Control : std::uint8_t { JumpStart = 0x01, JumpEnd = 0x02, Skip = 0x03 };
// Past the last colour the counter never runs out again.
constexpr std::uint64_t kNoMoreColors = 4294967295u;

// A thread code picks its row by position, so the repeated Black rows must stay: without them code
// 33 would no longer land on Dark Blue.
constexpr std::array<PaletteEntry, 43> kPalette = {{
    {"Black", 0x000000, "0"},         {"Blue", 0x0000FF, "1"},
    {"Green", 0x33CC66, "2"},         {"Red", 0xFF0000, "3"},
    {"Purple", 0xFF00FF, "4"},        {"Yellow", 0xFFFF00, "5"},
    {"Gray", 0x7F7F7F, "6"},          {"Light Blue", 0x339AFF, "7"},
    {"Light Green", 0x00FF00, "8"},   {"Orange", 0xFF7F00, "9"},
    {"Pink", 0xFFA0B4, "10"},         {"Brown", 0x994B00, "11"},
    {"White", 0xFFFFFF, "12"},        {"Black", 0x000000, "13"},
    {"Black", 0x000000, "14"},        {"Black", 0x000000, "15"},
    {"Black", 0x000000, "16"},        {"Black", 0x000000, "17"},
    {"Black", 0x000000, "18"},        {"Light Red", 0xFF7F7F, "19"},
    {"Light Purple", 0xFF7FFF, "20"}, {"Light Yellow", 0xFFFF99, "21"},
    {"Light Gray", 0xC0C0C0, "22"},   {"Black", 0x000000, "23"},
    {"Black", 0x000000, "24"},        {"Light Orange", 0xFFA541, "25"},
    {"Light Pink", 0xFFCCCC, "26"},   {"Light Brown", 0xAF5A0A, "27"},
    {"Black", 0x000000, "28"},        {"Black", 0x000000, "29"},
    {"Black", 0x000000, "30"},        {"Black", 0x000000, "31"},
    {"Black", 0x000000, "32"},        {"Dark Blue", 0x00007F, "33"},
    {"Dark Green", 0x007F00, "34"},   {"Dark Red", 0x7F0000, "35"},
    {"Dark Purple", 0x7F007F, "36"},  {"Dark Yellow", 0xC8C800, "37"},
    {"Dark Gray", 0x3C3C3C, "38"},    {"Black", 0x000000, "39"},
    {"Black", 0x000000, "40"},        {"Dark Orange", 0xE83F00, "41"},
    {"Dark Pink", 0xFF667A, "42"},
}};

// Passes over the title and the picture, returns the number of colours and leaves the cursor at
// the first colour record.
Result<std::uint8_t> read_header(ByteCursor& in) {
  (void)take_bytes(in, kTitleAt);
  // A missing length counts as 0; the width read below then reports the early end.
  const std::uint8_t title = read_u8(in).value_or(0);
  (void)take_bytes(in, title);
  // The picture takes w bytes for every two rows, with an odd row rounded up, and 4 more bytes
  // follow it. For w = 10 and h = 5 that is 3 * 10 + 4 = 34 bytes to pass over.
  const std::uint8_t w = TRY(or_ends_early(read_u8(in)));
  const std::uint8_t h = TRY(or_ends_early(read_u8(in)));
  (void)take_bytes(in, static_cast<std::int64_t>((h + 1) / 2) * w + 4);
  const std::uint8_t colors = TRY(or_ends_early(read_u8(in)));
  (void)take_bytes(in, kAfterColorCount);
  return colors;
}

// Each record is 14 bytes: a big-endian 32-bit stitch count, a palette code and a 9-byte tail. The
// returned counts are in the same order as the threads added to `out`, one for each.
Result<std::vector<std::uint64_t>> read_colors(ByteCursor& in, StitchPattern& out,
                                               std::uint8_t count) {
  std::vector<std::uint64_t> stitch_counts;
  stitch_counts.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    const std::uint32_t stitches = TRY(or_ends_early(read_u32_be(in)));
    const std::uint8_t code = TRY(or_ends_early(read_u8(in)));
    (void)take_bytes(in, kRecordTail);
    add_thread(out, thread_from_palette(kPalette[code % kPalette.size()], "Shv"));
    stitch_counts.push_back(stitches);
  }
  return stitch_counts;
}

std::int8_t s8(std::uint8_t v) {
  return static_cast<std::int8_t>(v);
}

// `stitch_counts` must not be empty, since its first entry is read unchecked; read_shv makes sure
// of that before the call.
Result<void> read_stitches(ByteCursor& in, StitchPattern& out,
                           const std::vector<std::uint64_t>& stitch_counts) {
  // Room for one entry per 2-byte pair, and for a colour change per count, as those have no bytes
  // of their own.
  out.stitches.reserve(in.remaining() / 2 + stitch_counts.size() + 1);
  // A return inside the lambda can't carry a failure out, so the flag takes it past
  // write_stitches.
  bool ends_early = false;
  write_stitches(out, [&](auto& to) {
    std::size_t color = 0;
    std::uint64_t limit = stitch_counts[0];
    std::uint64_t sewn = 0;
    bool jumping = false;
    while (in.remaining() >= 2) {
      auto ab = take_bytes(in, 2);
      // Checked before the pair is decoded, so the change lands in front of the first record of
      // the next colour. With counts 2 and 3, the third pair writes the change, resets `sewn` and
      // is then counted as 1 of 3.
      if (sewn >= limit) {
        to.command_here(StitchCommand::ColorChange);
        sewn = 0;
        color += 1;
        limit = color < stitch_counts.size() ? stitch_counts[color] : kNoMoreColors;
      }
      if (ab[0] == kEscape) {
        const auto control = static_cast<Control>(ab[1]);
        if (control == Control::JumpStart) {
          // This record is 6 bytes long and counts as the three pairs it fills. Any excess over
          // the limit is lost when `sewn` is reset, not carried into the next colour.
          sewn += 3;
          const std::optional<std::uint16_t> x = read_u16_be(in);
          // Y is tried only once x was read, so the one test of `y` below covers both.
          const std::optional<std::uint16_t> y = x ? read_u16_be(in) : std::nullopt;
          if (!y) {
            ends_early = true;
            return;
          }
          to.jump_by(static_cast<std::int16_t>(*x), static_cast<std::int16_t>(*y));
          // Stays set across records: the 2-byte moves that follow are jumps too, until a JumpEnd,
          // and a colour change doesn't clear it.
          jumping = true;
          continue;
        }
        if (control == Control::JumpEnd) {
          sewn += 1;
          jumping = false;
          continue;
        }
        if (control == Control::Skip) {
          sewn += 1;
          continue;
        }
        // Any other escape is an ordinary move of (-128, B), counted once like every record.
      }
      sewn += 1;
      const std::uint64_t command =
          command_code(jumping ? StitchCommand::Jump : StitchCommand::Stitch);
      // Y keeps its stored sign here, where the SEW reader flips it.
      to.move_by(s8(ab[0]), s8(ab[1]), command);
    }
  });
  if (ends_early) return fallback(kEndsEarly);
  return {};
}

}  // namespace

std::span<const PaletteEntry> shv_palette() {
  return kPalette;
}

Result<void> read_shv(ByteCursor& in, StitchPattern& out) {
  const std::uint8_t colors = TRY(read_header(in));
  const std::vector<std::uint64_t> stitch_counts = TRY(read_colors(in, out, colors));
  // The stitch data starts inside the last colour record's 9-byte tail, so the cursor steps back
  // over its final two bytes.
  TRY(reader_seek(in, -2, Seek::Relative));
  if (stitch_counts.empty()) return fallback("SHV without colors (KeyError)");
  TRY(read_stitches(in, out, stitch_counts));
  end_here(out);
  return {};
}

}  // namespace skein
