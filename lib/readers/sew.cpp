// SEW: palette indices at the start, 2-byte stitch records from a fixed offset.
#include "readers/sew.h"

#include <array>

namespace skein {

namespace {

// Counted from the start of the input, not from the end of the thread list, so the length of that
// list has no effect on where stitches begin.
constexpr std::uint64_t kStitchesAt = 7544;
// As a signed byte this is -128, so a plain 2-byte record can't move -128 in x; that move needs
// the 4-byte form with control 0x10.
constexpr std::uint8_t kEscape = 0x80;
enum class Control : std::uint8_t { Jump = 0x02, LongJump = 0x04, Stitch = 0x10 };

// The rows are kept as the format has them, names that don't match their colours included:
// files were made against these values.
constexpr std::array<PaletteEntry, 79> kPalette = {{
    {"Unknown", 0x000000, "0"},        {"Black", 0x000000, "1"},
    {"White", 0xFFFFFF, "2"},          {"Sunflower", 0xFFFF17, "3"},
    {"Hazel", 0xFAA060, "4"},          {"Green Dust", 0x5C7649, "5"},
    {"Green", 0x40C030, "6"},          {"Sky", 0x65C2C8, "7"},
    {"Purple", 0xAC80BE, "8"},         {"Pink", 0xF5BCCB, "9"},
    {"Red", 0xFF0000, "10"},           {"Brown", 0xC08000, "11"},
    {"Blue", 0x0000F0, "12"},          {"Gold", 0xE4C35D, "13"},
    {"Dark Brown", 0xA52A2A, "14"},    {"Pale Violet", 0xD5B0D4, "15"},
    {"Pale Yellow", 0xFCF294, "16"},   {"Pale Pink", 0xF0D0C0, "17"},
    {"Peach", 0xFFC000, "18"},         {"Beige", 0xC9A480, "19"},
    {"Wine Red", 0x9B3D4B, "20"},      {"Pale Sky", 0xA0B8CC, "21"},
    {"Yellow Green", 0x7FC21C, "22"},  {"Silver Grey", 0xB9B9B9, "23"},
    {"Grey", 0xA0A0A0, "24"},          {"Pale Aqua", 0x98D6BD, "25"},
    {"Baby Blue", 0xB8F0F0, "26"},     {"Powder Blue", 0x368BA0, "27"},
    {"Bright Blue", 0x4F83AB, "28"},   {"Slate Blue", 0x386A91, "29"},
    {"Nave Blue", 0x00206B, "30"},     {"Salmon Pink", 0xE5C5CA, "31"},
    {"Coral", 0xF9676B, "32"},         {"Burnt Orange", 0xE3311F, "33"},
    {"Cinnamon", 0xE2A188, "34"},      {"Umber", 0xB59474, "35"},
    {"Blonde", 0xE4CF99, "36"},        {"Sunflower", 0xE1CB00, "37"},
    {"Orchid Pink", 0xE1ADD4, "38"},   {"Peony Purple", 0xC3007E, "39"},
    {"Burgundy", 0x80004B, "40"},      {"Royal Purple", 0xA060B0, "41"},
    {"Cardinal Red", 0xC04020, "42"},  {"Opal Green", 0xCAE0C0, "43"},
    {"Moss Green", 0x899856, "44"},    {"Meadow Green", 0x00AA00, "45"},
    {"Dark Green", 0x218A21, "46"},    {"Aquamarine", 0x5DAE94, "47"},
    {"Emerald Green", 0x4CBF8F, "48"}, {"Peacock Green", 0x007772, "49"},
    {"Dark Grey", 0x707070, "50"},     {"Ivory White", 0xF2FFFF, "51"},
    {"Hazel", 0xB15818, "52"},         {"Toast", 0xCB8A07, "53"},
    {"Salmon", 0xF7927B, "54"},        {"Cocoa Brown", 0x98692D, "55"},
    {"Sienna", 0xA27148, "56"},        {"Sepia", 0x7B554A, "57"},
    {"Dark Sepia", 0x4F3946, "58"},    {"Violet Blue", 0x523A97, "59"},
    {"Blue Ink", 0x0000A0, "60"},      {"Solar Blue", 0x0096DE, "61"},
    {"Green Dust", 0xB2DD53, "62"},    {"Crimson", 0xFA8FBB, "63"},
    {"Floral Pink", 0xDE649E, "64"},   {"Wine", 0xB55066, "65"},
    {"Olive Drab", 0x5E5747, "66"},    {"Meadow", 0x4C881F, "67"},
    {"Canary Yellow", 0xE4DC79, "68"}, {"Toast", 0xCB8A1A, "69"},
    {"Beige", 0xC6AA42, "70"},         {"Honey Dew", 0xECB02C, "71"},
    {"Tangerine", 0xF88040, "72"},     {"Ocean Blue", 0xFFE505, "73"},
    {"Sepia", 0xFA7A7A, "74"},         {"Royal Purple", 0x6BE000, "75"},
    {"Yellow Ocher", 0x386CAE, "76"},  {"Beige Grey", 0xD0BAB0, "77"},
    {"Bamboo", 0xE3BE81, "78"},
}};

// Reads a little-endian 16-bit count, then that many 16-bit palette indices. Input that stops
// short is a failure here, unlike in the stitch records, and the threads added up to then stay in
// `out`.
Result<void> read_threads(ByteCursor& in, StitchPattern& out) {
  const std::uint16_t n = TRY(or_ends_early(read_u16_le(in)));
  for (unsigned i = 0; i < n; ++i) {
    std::uint16_t index = TRY(or_ends_early(read_u16_le(in)));
    // The remainder keeps any index inside the 79 rows: 78 is Bamboo, 79 wraps to row 0 and 80 to
    // row 1, Black.
    add_thread(out, thread_from_palette(kPalette[index % kPalette.size()], "Sew"));
  }
  return {};
}

// Reads the byte as two's complement: 0x7F is 127, 0x80 is -128 and 0xFF is -1.
std::int8_t s8(std::uint8_t v) {
  return static_cast<std::int8_t>(v);
}

// Anything the records don't make sense of ends the list: SEW never fails here.
void read_stitches(ByteCursor& in, StitchPattern& out) {
  // The shortest record is 2 bytes and gives at most one entry, so half the remaining bytes is an
  // upper bound; the extra one leaves room for the end.
  out.stitches.reserve(in.remaining() / 2 + 1);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= 2) {
      auto ab = take_bytes(in, 2);
      if (ab[0] != kEscape) {
        // Y changes sign on the way in. The negation happens in int, so a stored -128 becomes 128
        // without overflow: bytes 05 FB give a move of (5, 5).
        to.stitch_by(s8(ab[0]), -s8(ab[1]));
        continue;
      }
      const std::uint8_t control = ab[1];
      // An escape takes four bytes in all. One that is cut off is dropped, and what came before it
      // is kept.
      if (in.remaining() < 2) return;
      auto cd = take_bytes(in, 2);
      // This test has to come first: any odd control is a colour change, whatever its other bits.
      // Its two operand bytes are already consumed, which keeps the next record aligned, but they
      // cause no move.
      if (control & 1) {
        to.command_here(StitchCommand::ColorChange);
      } else if (control == static_cast<std::uint8_t>(Control::Jump) ||
                 control == static_cast<std::uint8_t>(Control::LongJump)) {
        to.jump_by(s8(cd[0]), -s8(cd[1]));
      } else if (control == static_cast<std::uint8_t>(Control::Stitch)) {
        to.stitch_by(s8(cd[0]), -s8(cd[1]));
      } else {
        // Leaves only the lambda, so read_sew still goes on to end_here and the design is closed
        // as usual.
        return;
      }
    }
  });
}

}  // namespace

std::span<const PaletteEntry> sew_palette() {
  return kPalette;
}

Result<void> read_sew(ByteCursor& in, StitchPattern& out) {
  TRY(read_threads(in, out));
  // Must follow read_threads, which reads from wherever the cursor stands on entry.
  in.pos = kStitchesAt;
  read_stitches(in, out);
  end_here(out);
  return {};
}

}  // namespace skein
