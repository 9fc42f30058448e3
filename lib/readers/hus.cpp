// HUS: a little-endian header with palette indices, then three separately compressed streams
// of commands, x moves and y moves, one value of each per stitch.
#include "readers/hus.h"

#include <algorithm>
#include <array>

#include "readers/hus_decompress.h"

namespace skein {

namespace {

enum class Command : std::uint8_t { Stitch = 0x80, Jump = 0x81, ColorChange = 0x84, Trim = 0x88 };

// The file names a thread by its row in this table, so the order of the rows must not change:
// index 3 is Red.
constexpr std::array<PaletteEntry, 29> kPalette = {{
    {"Black", 0x000000, "026"},        {"Blue", 0x0000E7, "005"},
    {"Green", 0x00C600, "002"},        {"Red", 0xFF0000, "014"},
    {"Purple", 0x840084, "008"},       {"Yellow", 0xFFFF00, "020"},
    {"Grey", 0x848484, "024"},         {"Light Blue", 0x8484E7, "006"},
    {"Light Green", 0x00FF84, "003"},  {"Orange", 0xFF7B31, "017"},
    {"Pink", 0xFF8CA5, "011"},         {"Brown", 0x845200, "028"},
    {"White", 0xFFFFFF, "022"},        {"Dark Blue", 0x000084, "004"},
    {"Dark Green", 0x008400, "001"},   {"Dark Red", 0x7B0000, "013"},
    {"Light Red", 0xFF6384, "015"},    {"Dark Purple", 0x522952, "007"},
    {"Light Purple", 0xFF00FF, "009"}, {"Dark Yellow", 0xFFDE00, "019"},
    {"Light Yellow", 0xFFFF9C, "021"}, {"Dark Grey", 0x525252, "025"},
    {"Light Grey", 0xD6D6D6, "023"},   {"Dark Orange", 0xFF5208, "016"},
    {"Light Orange", 0xFF9C5A, "018"}, {"Dark Pink", 0xFF52B5, "010"},
    {"Light Pink", 0xFFC6DE, "012"},   {"Dark Brown", 0x523100, "027"},
    {"Light Brown", 0xB5A584, "029"},
}};

// A stream position the file is too short to hold stays empty here; read_hus fails on it only when
// it needs it.
struct Header {
  std::optional<std::uint32_t> stitch_count;
  std::optional<std::uint32_t> color_count;
  std::optional<std::uint32_t> commands_at, x_at, y_at;
};

Result<Header> read_header(ByteCursor& in) {
  Header h;
  (void)take_bytes(in, 4);
  h.stitch_count = read_u32_le(in);
  h.color_count = read_u32_le(in);
  for (int i = 0; i < 4; ++i)
    TRY(or_ends_early(read_u16_le(in)));
  h.commands_at = read_u32_le(in);
  h.x_at = read_u32_le(in);
  h.y_at = read_u32_le(in);
  (void)take_bytes(in, 8);
  (void)take_bytes(in, 2);
  return h;
}

Result<void> read_threads(ByteCursor& in, StitchPattern& out, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint16_t index = TRY(or_ends_early(read_u16_le(in)));
    // The table has 29 rows, so 28 is the last index accepted; checking first keeps the lookup
    // inside the array.
    if (index >= kPalette.size()) return fallback("a HUS color out of range");
    add_thread(out, thread_from_palette(kPalette[index], "Hus"));
  }
  return {};
}

// A stream runs from its position to the next one's; the last, or one whose end comes before
// its start, runs to the end of the file.
Result<std::span<const std::uint8_t>> stream_at(ByteCursor& in, std::uint32_t from,
                                                std::optional<std::uint32_t> to) {
  TRY(reader_seek(in, from, Seek::Absolute));
  // Widening to signed 64 bits comes before the subtraction: with from 300 and to 100, n is -200,
  // which takes the rest, where 32-bit unsigned values would wrap to a huge count.
  std::int64_t n = to ? static_cast<std::int64_t>(*to) - static_cast<std::int64_t>(from) : -1;
  return take_bytes(in, n);
}

std::int8_t signed_value(std::uint8_t v) {
  return static_cast<std::int8_t>(v);
}

bool is_command(std::uint8_t c) {
  switch (static_cast<Command>(c)) {
    case Command::Stitch:
    case Command::Jump:
    case Command::ColorChange:
    case Command::Trim:
      return true;
  }
  return false;
}

void read_stitches(std::span<const std::uint8_t> commands, std::span<const std::uint8_t> xs,
                   std::span<const std::uint8_t> ys, StitchPattern& out) {
  // A stitch needs one value from each stream, so the shortest stream sets the count and surplus
  // values in the others are dropped.
  std::size_t n = std::min({commands.size(), xs.size(), ys.size()});
  // The stitches end at the first value that is no command; counting them first lets the list
  // be allocated once, and only as large as what the file really holds.
  std::size_t entries = 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_command(commands[i])) {
      n = i;
      break;
    }
    // A trim can take two entries, a jump and the trim itself; the 1 that entries starts from
    // leaves room for the end read_hus appends. Stitch, trim, stitch reserves 1 + 1 + 2 + 1 = 5.
    entries += commands[i] == static_cast<std::uint8_t>(Command::Trim) ? 2 : 1;
  }
  out.stitches.reserve(entries);
  write_stitches(out, [&](auto& to) {
    for (std::size_t i = 0; i < n; ++i) {
      const double x = signed_value(xs[i]);
      // Negating as a double lets -128 become 128, which an int8 can't hold. A zero turns into
      // -0.0, which still compares equal to 0 in the trim case.
      const double y = -static_cast<double>(signed_value(ys[i]));
      switch (static_cast<Command>(commands[i])) {
        case Command::Stitch:
          to.stitch_by(x, y);
          break;
        case Command::Jump:
          to.jump_by(x, y);
          break;
        case Command::ColorChange:
          to.move_by(x, y, command_code(StitchCommand::ColorChange));
          break;
        case Command::Trim:
          // Moving first puts the trim at the new position; a zero move adds no jump.
          if (x != 0 || y != 0) to.jump_by(x, y);
          to.command_here(StitchCommand::Trim);
          break;
        default:
          // Not reached: n was cut at the first value that is no command.
          return;
      }
    }
  });
}

}  // namespace

std::span<const PaletteEntry> hus_palette() {
  return kPalette;
}

Result<void> read_hus(ByteCursor& in, StitchPattern& out) {
  Header h = TRY(read_header(in));
  // The palette indices follow directly after the header, so they must be read before stream_at
  // moves the cursor.
  TRY(read_threads(in, out, TRY(or_ends_early(h.color_count))));
  const std::uint32_t commands_at = TRY(or_ends_early(h.commands_at));
  const std::uint32_t x_at = TRY(or_ends_early(h.x_at));
  const std::uint32_t y_at = TRY(or_ends_early(h.y_at));
  auto command_bytes = TRY(stream_at(in, commands_at, x_at));
  auto x_bytes = TRY(stream_at(in, x_at, y_at));
  auto y_bytes = TRY(stream_at(in, y_at, std::nullopt));
  // The stitch count is a ceiling, not a promised length: hus_decompress stops once its output
  // exceeds it, and the three results may differ in length.
  auto commands = TRY(hus_decompress(command_bytes, h.stitch_count));
  auto xs = TRY(hus_decompress(x_bytes, h.stitch_count));
  auto ys = TRY(hus_decompress(y_bytes, h.stitch_count));
  read_stitches(commands, xs, ys, out);
  end_here(out);
  return {};
}

}  // namespace skein
