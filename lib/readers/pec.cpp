// PEC: the block every Brother format carries. A fixed 528-byte head with the colour bytes,
// then variable-length stitch records of one or two bytes per axis.
#include <array>
#include <optional>

#include "readers/brother.h"

namespace skein {

namespace {

constexpr std::string_view kBrand = "Brother";

constexpr std::array<PaletteEntry, 65> kPalette = {{
    {nullptr, 0x000000, nullptr},
    {"Prussian Blue", 0x0E1F7C, "1"},
    {"Blue", 0x0A55A3, "2"},
    {"Teal Green", 0x008777, "3"},
    {"Cornflower Blue", 0x4B6BAF, "4"},
    {"Red", 0xED171F, "5"},
    {"Reddish Brown", 0xD15C00, "6"},
    {"Magenta", 0x913697, "7"},
    {"Light Lilac", 0xE49ACB, "8"},
    {"Lilac", 0x915FAC, "9"},
    {"Mint Green", 0x9ED67D, "10"},
    {"Deep Gold", 0xE8A900, "11"},
    {"Orange", 0xFEBA35, "12"},
    {"Yellow", 0xFFFF00, "13"},
    {"Lime Green", 0x70BC1F, "14"},
    {"Brass", 0xBA9800, "15"},
    {"Silver", 0xA8A8A8, "16"},
    {"Russet Brown", 0x7D6F00, "17"},
    {"Cream Brown", 0xFFFFB3, "18"},
    {"Pewter", 0x4F5556, "19"},
    {"Black", 0x000000, "20"},
    {"Ultramarine", 0x0B3D91, "21"},
    {"Royal Purple", 0x770176, "22"},
    {"Dark Gray", 0x293133, "23"},
    {"Dark Brown", 0x2A1301, "24"},
    {"Deep Rose", 0xF64A8A, "25"},
    {"Light Brown", 0xB27624, "26"},
    {"Salmon Pink", 0xFCBBC5, "27"},
    {"Vermilion", 0xFE370F, "28"},
    {"White", 0xF0F0F0, "29"},
    {"Violet", 0x6A1C8A, "30"},
    {"Seacrest", 0xA8DDC4, "31"},
    {"Sky Blue", 0x2584BB, "32"},
    {"Pumpkin", 0xFEB343, "33"},
    {"Cream Yellow", 0xFFF36B, "34"},
    {"Khaki", 0xD0A660, "35"},
    {"Clay Brown", 0xD15400, "36"},
    {"Leaf Green", 0x66BA49, "37"},
    {"Peacock Blue", 0x134A46, "38"},
    {"Gray", 0x878787, "39"},
    {"Warm Gray", 0xD8CCC6, "40"},
    {"Dark Olive", 0x435607, "41"},
    {"Flesh Pink", 0xFDD9DE, "42"},
    {"Pink", 0xF993BC, "43"},
    {"Deep Green", 0x003822, "44"},
    {"Lavender", 0xB2AFD4, "45"},
    {"Wisteria Violet", 0x686AB0, "46"},
    {"Beige", 0xEFE3B9, "47"},
    {"Carmine", 0xF73866, "48"},
    {"Amber Red", 0xB54B64, "49"},
    {"Olive Green", 0x132B1A, "50"},
    {"Dark Fuchsia", 0xC70156, "51"},
    {"Tangerine", 0xFE9E32, "52"},
    {"Light Blue", 0xA8DEEB, "53"},
    {"Emerald Green", 0x00673E, "54"},
    {"Purple", 0x4E2990, "55"},
    {"Moss Green", 0x2F7E20, "56"},
    {"Flesh Pink", 0xFFCCCC, "57"},
    {"Harvest Gold", 0xFFD911, "58"},
    {"Electric Blue", 0x095BA6, "59"},
    {"Lemon Yellow", 0xF0F970, "60"},
    {"Fresh Green", 0xE3F35B, "61"},
    {"Orange", 0xFF9900, "62"},
    {"Cream Yellow", 0xFFF08D, "63"},
    {"Applique", 0xFFC8C8, "64"},
}};

// Offsets within the block. The label at 3 and the bytes around it are not needed here.
constexpr std::int64_t kPecLabelSize = 8;        // "#PEC0001" in front of a bare block
constexpr std::uint64_t kLastColorIndexAt = 48;  // the block holds this many colours, less one
constexpr std::uint64_t kColorBytesAt = 49;
constexpr std::uint64_t kStitchBlockSizeAt = 514;  // 24 bits, checked for presence only
constexpr std::uint64_t kStitchesAt = 528;

constexpr std::uint8_t kEndCode[2] = {0xFF, 0x00};
constexpr std::uint8_t kColorChangeCode[2] = {0xFE, 0xB0};

constexpr std::uint8_t kLongForm = 0x80;  // in the first byte of an axis: two bytes, 12 bits
constexpr std::uint8_t kJumpMark = 0x10;
constexpr std::uint8_t kTrimMark = 0x20;

PatternThread palette_thread(std::uint8_t color_byte) {
  return thread_from_palette(kPalette[color_byte % kPalette.size()], kBrand);
}

// Which threads colour the block: the palette, the PES list whole, or a mix that gives each
// palette row the PES threads in turn.
void add_block_threads(StitchPattern& out, std::span<const std::uint8_t> color_bytes,
                       const std::vector<PatternThread>* pes_threads) {
  if (pes_threads == nullptr || pes_threads->empty()) {
    for (std::uint8_t b : color_bytes)
      add_thread(out, palette_thread(b));
    return;
  }
  if (pes_threads->size() >= color_bytes.size()) {
    for (const PatternThread& t : *pes_threads)
      add_thread(out, t);
    return;
  }
  std::array<std::optional<std::size_t>, kPalette.size()> given;  // row -> index in out.threads
  std::size_t next_pes = 0;
  for (std::uint8_t b : color_bytes) {
    std::size_t row = b % kPalette.size();
    if (given[row]) {
      PatternThread copy = out.threads[*given[row]];
      add_thread(out, std::move(copy));
      continue;
    }
    given[row] = out.threads.size();
    if (next_pes < pes_threads->size())
      add_thread(out, (*pes_threads)[next_pes++]);
    else
      add_thread(out, palette_thread(b));
  }
}

// A 7-bit two's-complement value.
int short_value(std::uint8_t b) {
  return b >= 0x40 ? b - 0x80 : b;
}

// A 12-bit two's-complement value from the low nibble of `high` and all of `low`.
int long_value(std::uint8_t high, std::uint8_t low) {
  int v = ((high & 0x0F) << 8) | low;
  return v >= 0x800 ? v - 0x1000 : v;
}

template <class Writer>
void read_stitch_records(ByteCursor& in, Writer& to) {
  for (;;) {
    auto a = read_u8(in);
    auto b = read_u8(in);
    if (!a || !b) break;
    if (*a == kEndCode[0] && *b == kEndCode[1]) break;
    if (*a == kColorChangeCode[0] && *b == kColorChangeCode[1]) {
      (void)read_u8(in);  // the byte after the code is not needed
      to.command_here(StitchCommand::ColorChange);
      continue;
    }
    bool jump = false, trim = false;
    int x;
    std::uint8_t y_first;
    if (*a & kLongForm) {
      x = long_value(*a, *b);
      jump = *a & kJumpMark;
      trim = *a & kTrimMark;
      auto next = read_u8(in);
      if (!next) break;
      y_first = *next;
    } else {
      x = short_value(*a);
      y_first = *b;
    }
    int y;
    if (y_first & kLongForm) {
      jump = jump || (y_first & kJumpMark);
      trim = trim || (y_first & kTrimMark);
      auto low = read_u8(in);
      if (!low) break;
      y = long_value(y_first, *low);
    } else {
      y = short_value(y_first);
    }
    if (jump) {
      to.jump_by(x, y);
    } else if (trim) {
      to.command_here(StitchCommand::Trim);
      to.jump_by(x, y);
    } else {
      to.stitch_by(x, y);
    }
  }
}

}  // namespace

std::span<const PaletteEntry> brother_palette() {
  return kPalette;
}

bool same_thread(const PatternThread& a, const PatternThread& b) {
  return (a.color & 0xFFFFFF) == (b.color & 0xFFFFFF) && a.description == b.description &&
         a.catalog == b.catalog && a.brand == b.brand && a.chart == b.chart;
}

Result<void> read_pec(ByteCursor& in, StitchPattern& out,
                      const std::vector<PatternThread>* pes_threads) {
  const std::uint64_t block = in.pos;
  in.pos = block + kLastColorIndexAt;
  const std::uint8_t last_color = TRY(or_ends_early(read_u8(in)));
  in.pos = block + kColorBytesAt;
  add_block_threads(out, take_bytes(in, std::int64_t{last_color} + 1), pes_threads);
  in.pos = block + kStitchBlockSizeAt;
  TRY(or_ends_early(read_u24_le(in)));
  in.pos = block + kStitchesAt;
  read_pec_stitches(in, out);
  return {};
}

void read_pec_stitches(ByteCursor& in, StitchPattern& out) {
  out.stitches.reserve(out.stitches.size() + in.remaining() / 2 + 2);
  write_stitches(out, [&](auto& to) { read_stitch_records(in, to); });
  end_here(out);
}

Result<void> read_pec_file(ByteCursor& in, StitchPattern& out) {
  (void)read_bytes(in, kPecLabelSize);
  TRY(read_pec(in, out, nullptr));
  duplicate_colors_as_stops(out);
  return {};
}

void duplicate_colors_as_stops(StitchPattern& out) {
  std::vector<PatternThread>& threads = out.threads;
  // Removals only ever happen at the walk's thread k, so they are marked and the list is
  // compacted once: a file of many repeated colours costs no more than one of few.
  std::vector<bool> removed;
  std::size_t removed_count = 0;
  auto at = [&](std::size_t k) { return k + removed_count; };  // list index of thread k

  bool pending = true;
  std::optional<std::size_t> last_change;
  std::size_t k = 0;
  std::size_t previous = 0;  // list index of thread k - 1
  for (std::size_t i = 0; i < out.stitches.size(); ++i) {
    StitchCommand code = out.stitches[i].code();
    if (code == StitchCommand::ColorChange || code == StitchCommand::NeedleSet) {
      pending = true;
      last_change = i;
      continue;
    }
    if (code != StitchCommand::Stitch || !pending) continue;
    pending = false;
    if (last_change && k > 0) {
      if (at(k) >= threads.size()) break;
      if (same_thread(threads[previous], threads[at(k)])) {
        if (removed.empty()) removed.resize(threads.size());
        removed[at(k)] = true;
        removed_count += 1;
        out.stitches[*last_change].command = command_code(StitchCommand::Stop);
        continue;
      }
    }
    previous = at(k);
    k += 1;
  }
  remove_marked_threads(out, removed);
}

}  // namespace skein
