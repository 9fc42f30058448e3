// JEF: a little-endian header with the thread list, then 2-byte stitch records with 0x80
// escapes for colour changes and jumps.
#include "readers/jef.h"

#include <array>

namespace skein {

namespace {

constexpr std::uint64_t kThreadCountAt = 24;
constexpr std::uint64_t kColorIndicesAt = 116;
// A first byte of 0x80 is never a stitch, so a plain stitch's dx runs from -127 to 127.
constexpr std::uint8_t kEscape = 0x80;
enum class Escape : std::uint8_t { ColorChange = 0x01, Jump = 0x02 };

// The file's thread index is used directly as the position here, so the order must not change.
// Entry 0 only keeps that numbering aligned: read_threads turns index 0 into a placeholder before
// it looks here.
constexpr std::array<PaletteEntry, 79> kPalette = {{
    {nullptr, 0x000000, nullptr},       {"Black", 0x000000, "002"},
    {"White", 0xFFFFFF, "001"},         {"Yellow", 0xFFFF17, "204"},
    {"Orange", 0xFF6600, "203"},        {"Olive Green", 0x2F5933, "219"},
    {"Green", 0x237336, "226"},         {"Sky", 0x65C2C8, "217"},
    {"Purple", 0xAB5A96, "208"},        {"Pink", 0xF669A0, "201"},
    {"Red", 0xFF0000, "225"},           {"Brown", 0xB1704E, "214"},
    {"Blue", 0x0B2F84, "207"},          {"Gold", 0xE4C35D, "003"},
    {"Dark Brown", 0x481A05, "205"},    {"Pale Violet", 0xAC9CC7, "209"},
    {"Pale Yellow", 0xFCF294, "210"},   {"Pale Pink", 0xF999B7, "211"},
    {"Peach", 0xFAB381, "212"},         {"Beige", 0xC9A480, "213"},
    {"Wine Red", 0x970533, "215"},      {"Pale Sky", 0xA0B8CC, "216"},
    {"Yellow Green", 0x7FC21C, "218"},  {"Silver Gray", 0xE5E5E5, "220"},
    {"Gray", 0x889B9B, "221"},          {"Pale Aqua", 0x98D6BD, "227"},
    {"Baby Blue", 0xB2E1E3, "228"},     {"Powder Blue", 0x368BA0, "229"},
    {"Bright Blue", 0x4F83AB, "230"},   {"Slate Blue", 0x386A91, "231"},
    {"Navy Blue", 0x071650, "232"},     {"Salmon Pink", 0xF999A2, "233"},
    {"Coral", 0xF9676B, "234"},         {"Burnt Orange", 0xE3311F, "235"},
    {"Cinnamon", 0xE2A188, "236"},      {"Umber", 0xB59474, "237"},
    {"Blond", 0xE4CF99, "238"},         {"Sunflower", 0xFFCB00, "239"},
    {"Orchid Pink", 0xE1ADD4, "240"},   {"Peony Purple", 0xC3007E, "241"},
    {"Burgundy", 0x80004B, "242"},      {"Royal Purple", 0x540571, "243"},
    {"Cardinal Red", 0xB10525, "244"},  {"Opal Green", 0xCAE0C0, "245"},
    {"Moss Green", 0x899856, "246"},    {"Meadow Green", 0x5C941A, "247"},
    {"Dark Green", 0x003114, "248"},    {"Aquamarine", 0x5DAE94, "249"},
    {"Emerald Green", 0x4CBF8F, "250"}, {"Peacock Green", 0x007772, "251"},
    {"Dark Gray", 0x595B61, "252"},     {"Ivory White", 0xFFFFF2, "253"},
    {"Hazel", 0xB15818, "254"},         {"Toast", 0xCB8A07, "255"},
    {"Salmon", 0x986C80, "256"},        {"Cocoa Brown", 0x98692D, "257"},
    {"Sienna", 0x4D3419, "258"},        {"Sepia", 0x4C330B, "259"},
    {"Dark Sepia", 0x33200A, "260"},    {"Violet Blue", 0x523A97, "261"},
    {"Blue Ink", 0x0D217E, "262"},      {"Sola Blue", 0x1E77AC, "263"},
    {"Green Dust", 0xB2DD53, "264"},    {"Crimson", 0xF33689, "265"},
    {"Floral Pink", 0xDE649E, "266"},   {"Wine", 0x984161, "267"},
    {"Olive Drab", 0x4C5612, "268"},    {"Meadow", 0x4C881F, "269"},
    {"Mustard", 0xE4DE79, "270"},       {"Yellow Ocher", 0xCB8A1A, "271"},
    {"Old Gold", 0xCBA21C, "272"},      {"Honey Dew", 0xFF9805, "273"},
    {"Tangerine", 0xFCB257, "274"},     {"Canary Yellow", 0xFFE505, "275"},
    {"Vermilion", 0xF0331F, "202"},     {"Bright Green", 0x1A842D, "206"},
    {"Ocean Blue", 0x386CAE, "222"},    {"Beige Gray", 0xE3C4B4, "223"},
    {"Bamboo", 0xE3AC81, "224"},
}};

struct Header {
  std::uint32_t stitch_data;
  std::uint32_t thread_count;
};

// Expects the cursor at the start of the file, since the stitch offset is read from wherever it
// stands. The two later positions are absolute, and the cursor is left on the first colour index,
// where read_threads begins.
Result<Header> read_header(ByteCursor& in) {
  Header h;
  h.stitch_data = TRY(or_ends_early(read_u32_le(in)));
  in.pos = kThreadCountAt;
  h.thread_count = TRY(or_ends_early(read_u32_le(in)));
  in.pos = kColorIndicesAt;
  return h;
}

Result<void> read_threads(ByteCursor& in, StitchPattern& out, std::uint32_t count) {
  // The count comes from the file: the list grows only as far as the indices really go.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t index = TRY(or_ends_early(read_u32_le(in)));
    if (index == 0)
      add_thread(out, PatternThread::placeholder());
    else
      add_thread(out, thread_from_palette(kPalette[index % kPalette.size()], "Jef"));
  }
  return {};
}

// A change to a placeholder becomes a stop and the placeholder leaves the list; the k-th change
// is to the file's thread k. Removals only ever happen at the current thread, so the stitches
// are read first and the placeholders passed over are compacted once at the end.
Result<void> read_stitches(ByteCursor& in, StitchPattern& out) {
  // Plain locals only: see write_stitches on objects with a destructor.
  std::size_t next = 1;
  // The lambda returns nothing, so it raises this flag and the failure is reported once the writer
  // has finished.
  bool past_the_threads = false;
  // A record takes at least two bytes, so half the remaining bytes bounds the number of records.
  out.stitches.reserve(in.remaining() / 2 + 2);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= 2) {
      auto pair = take_bytes(in, 2);
      if (pair[0] != kEscape) {
        // Both bytes are signed and y is flipped: 0x05 0xFB gives dx 5 and dy 5. The negation
        // happens in int, so -128 becomes 128 without overflow.
        to.stitch_by(static_cast<std::int8_t>(pair[0]), -static_cast<std::int8_t>(pair[1]));
        continue;
      }
      // An escape is four bytes long; one cut short ends the stitches without an error.
      if (in.remaining() < 2) break;
      // Taken before the code is looked at, because a colour change carries these two bytes as
      // well, though it ignores them.
      auto args = take_bytes(in, 2);
      switch (static_cast<Escape>(pair[1])) {
        case Escape::ColorChange:
          // Thread 0 is in use from the start, so three threads allow two changes and a third one
          // fails the read.
          if (next >= out.threads.size()) {
            past_the_threads = true;
            return;
          }
          to.command_here(out.threads[next].tag == ThreadTag::Placeholder
                              ? StitchCommand::Stop
                              : StitchCommand::ColorChange);
          // Placeholders count too, which keeps next in step with the file's own numbering.
          next += 1;
          break;
        case Escape::Jump:
          to.jump_by(static_cast<std::int8_t>(args[0]), -static_cast<std::int8_t>(args[1]));
          break;
        default:
          return;
      }
    }
  });
  if (past_the_threads) return fallback("a color change past the threads");
  std::vector<bool> removed;
  // Only threads that a change reached are marked; thread 0 and placeholders beyond the last
  // change stay. With Black, a placeholder and Red, two changes write a stop and a colour change,
  // next ends at 3, and Black and Red remain.
  for (std::size_t k = 1; k < next; ++k) {
    if (out.threads[k].tag != ThreadTag::Placeholder) continue;
    // Sized at the first placeholder found, so the vector stays empty when there is nothing to
    // remove.
    if (removed.empty()) removed.resize(out.threads.size());
    removed[k] = true;
  }
  remove_marked_threads(out, removed);
  return {};
}

}  // namespace

// The span views a constant with static lifetime, so callers may keep it. It includes entry 0.
std::span<const PaletteEntry> jef_palette() {
  return kPalette;
}

// Threads must be read before stitches, because each colour change looks up its thread's tag. The
// seek then uses the offset saved from the header, wherever the colour list ended. Trims are
// inserted last, over the complete stitch list.
Result<void> read_jef(ByteCursor& in, StitchPattern& out) {
  Header header = TRY(read_header(in));
  TRY(read_threads(in, out, header.thread_count));
  TRY(reader_seek(in, header.stitch_data, Seek::Absolute));
  TRY(read_stitches(in, out));
  end_here(out);
  insert_trims(out, TrimBy::Distance);
  return {};
}

}  // namespace skein
