// The containers around a PEC block: PES with its versioned header and thread list (or, without
// a PEC block, its own stitch segments), and the PHB and PHC files whose PEC stitch list sits at
// the end of a chain of offsets.
#include "readers/brother.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace skein {

namespace {

constexpr std::string_view kBarePecMagic = "#PEC0001";
constexpr int kVersion4 = 4;  // a short header that lists no threads
constexpr int kNoHeader = 0;

int pes_version(const std::optional<std::string>& magic) {
  struct Known {
    std::string_view magic;
    int version;
  };
  static constexpr Known kKnown[] = {
      {"#PES0100", 10}, {"#PES0090", 9}, {"#PES0080", 8}, {"#PES0070", 7},         {"#PES0060", 6},
      {"#PES0050", 5},  {"#PES0055", 5}, {"#PES0056", 5}, {"#PES0040", kVersion4},
  };
  if (!magic) return kNoHeader;
  for (const Known& k : kKnown)
    if (k.magic == *magic) return k.version;
  return kNoHeader;
}

Result<void> skip(ByteCursor& in, std::uint64_t n) {
  return reader_seek(in, static_cast<std::int64_t>(n), Seek::Relative);
}

// A length byte, then that many bytes of UTF-8. A length of 0 is an absent text; a text
// without even its length byte is empty.
std::optional<std::string> read_text(ByteCursor& in) {
  auto length = read_u8(in);
  if (!length) return std::string();
  if (*length == 0) return std::nullopt;
  return read_bytes(in, *length);
}

void skip_texts(ByteCursor& in, int count) {
  for (int i = 0; i < count; ++i)
    (void)read_text(in);
}

// Each version keeps its own fields between the common texts and the thread list.
Result<void> skip_version_part(ByteCursor& in, int version) {
  struct Part {
    std::uint64_t before, between, after;
    int texts;
  };
  Part part;
  switch (version) {
    case 5:
      part = {24, 0, 24, 1};
      break;
    case 6:
    case 7:
      part = {36, 0, 24, 1};
      break;
    case 8:
      part = {38, 0, 26, 1};
      break;
    case 9:
      part = {14, 30, 34, 2};
      break;
    default:
      part = {14, 38, 34, 2};
      break;
  }
  TRY(skip(in, part.before));
  (void)read_text(in);
  if (part.texts == 2) {
    TRY(skip(in, part.between));
    (void)read_text(in);
  }
  return skip(in, part.after);
}

Result<PatternThread> read_pes_thread(ByteCursor& in) {
  PatternThread t;
  t.tag = ThreadTag::Color;
  t.catalog = read_text(in);
  t.color = TRY(or_ends_early(read_u24_be(in)));
  TRY(skip(in, 5));
  t.description = read_text(in);
  t.brand = read_text(in);
  t.chart = read_text(in);
  return t;
}

Result<void> read_pec_and_stops(ByteCursor& in, StitchPattern& out,
                                const std::vector<PatternThread>& pes_threads) {
  TRY(read_pec(in, out, &pes_threads));
  duplicate_colors_as_stops(out);
  return {};
}

void add_palette_thread(StitchPattern& out, std::uint8_t color_byte) {
  add_thread(out, thread_from_palette(brother_palette()[color_byte % brother_palette().size()],
                                      "Brother"));
}

Result<void> seek_to(ByteCursor& in, std::uint64_t position) {
  return reader_seek(in, static_cast<std::int64_t>(position), Seek::Absolute);
}

// The PES's own stitch segments, which every PES holds and a PES without a PEC block is read
// from: the block named "CSewSeg" (its u16 name length first), then segments of u16 kind, u16
// colour (a row of the Brother palette), u16 count and count absolute positions (s16 x, s16 y),
// joined by the u16 kNextSegment.
constexpr char kSegmentsNameBytes[] = {7, 0, 'C', 'S', 'e', 'w', 'S', 'e', 'g'};
constexpr std::string_view kSegmentsName(kSegmentsNameBytes, sizeof kSegmentsNameBytes);
constexpr std::uint16_t kJumpSegment = 1;
constexpr std::uint16_t kNextSegment = 0x8003;
constexpr std::uint64_t kPositionBytes = 4;

// Just past the segments' block name, when the bytes from `from` on hold it.
std::optional<std::uint64_t> segments_at(const ByteCursor& in, std::uint64_t from) {
  if (from >= in.size()) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(in.bytes.data()), in.size());
  const std::size_t at = bytes.find(kSegmentsName, from);
  if (at == std::string_view::npos) return std::nullopt;
  return at + kSegmentsName.size();
}

Result<void> read_pes_segments(ByteCursor& in, StitchPattern& out) {
  const std::optional<std::uint64_t> first = segments_at(in, in.pos);
  if (!first) return fallback(kEndsEarly);
  in.pos = *first;
  bool ends_early = false;
  write_stitches(out, [&](auto& to) {
    std::optional<std::uint16_t> current_color;
    for (;;) {
      const std::optional<std::uint16_t> kind = read_u16_le(in);
      const std::optional<std::uint16_t> segment_color = read_u16_le(in);
      const std::optional<std::uint16_t> count = read_u16_le(in);
      if (!count || in.remaining() < *count * kPositionBytes) {
        ends_early = true;
        return;
      }
      if (segment_color != current_color) {
        if (current_color) to.command_here(StitchCommand::ColorChange);
        add_palette_thread(out,
                           static_cast<std::uint8_t>(*segment_color % brother_palette().size()));
        current_color = segment_color;
      }
      const std::uint64_t command =
          command_code(*kind == kJumpSegment ? StitchCommand::Jump : StitchCommand::Stitch);
      const std::span<const std::uint8_t> positions = take_bytes(in, *count * kPositionBytes);
      for (std::size_t i = 0; i < positions.size(); i += kPositionBytes)
        to.move_to(static_cast<std::int16_t>(load_u16_le(&positions[i])),
                   static_cast<std::int16_t>(load_u16_le(&positions[i + 2])), command);
      // Whatever follows the last segment is not part of the design.
      if (in.at_end()) return;
      const std::optional<std::uint16_t> next = read_u16_le(in);
      if (!next) {
        ends_early = true;
        return;
      }
      if (*next != kNextSegment) return;
    }
  });
  if (ends_early) return fallback(kEndsEarly);
  end_here(out);
  return {};
}

constexpr std::uint64_t kPhbSmallest = 115;
constexpr std::uint64_t kPhbColorCountAt = 113;
constexpr std::uint64_t kPhbColorsAt = 115;
constexpr std::uint64_t kPhbFirstOffsetAt = 84;

constexpr std::uint64_t kPhcSmallest = 79;
constexpr std::uint64_t kPhcColorCountAt = 77;
constexpr std::uint64_t kPhcColorsAt = 79;
constexpr std::uint64_t kPhcBaseAt = 43;
constexpr std::uint64_t kPhcBaseOffsetAt = 48;

}  // namespace

Result<void> read_pes_header_v5(ByteCursor& in, std::vector<PatternThread>& pes_threads,
                                int version) {
  TRY(skip(in, 4));
  skip_texts(in, 5);
  TRY(skip_version_part(in, version));
  // Three counts of other objects; the thread list follows only when all three are 0.
  for (int i = 0; i < 3; ++i) {
    auto count = read_u16_le(in);
    if (!count || *count != 0) return {};
    if (i < 2 && in.at_end()) return {};
  }
  const std::uint16_t threads = TRY(or_ends_early(read_u16_le(in)));
  for (std::uint16_t i = 0; i < threads; ++i)
    pes_threads.push_back(TRY(read_pes_thread(in)));
  return {};
}

Result<void> read_pes(ByteCursor& in, StitchPattern& out) {
  std::vector<PatternThread> pes_threads;
  const std::optional<std::string> magic = read_bytes(in, 8);
  if (magic == kBarePecMagic) return read_pec_and_stops(in, out, pes_threads);

  const std::optional<std::uint32_t> pec_at = read_u32_le(in);
  const int version = pes_version(magic);
  if (version == kVersion4) {
    TRY(skip(in, 4));
    skip_texts(in, 5);
  } else if (version != kNoHeader) {
    TRY(read_pes_header_v5(in, pes_threads, version));
  }
  if (!pec_at) return fallback(kEndsEarly);
  // An offset into the header can't start a PEC block: the file has none.
  if (*pec_at < in.pos) {
    TRY(read_pes_segments(in, out));
    duplicate_colors_as_stops(out);
    return {};
  }
  TRY(seek_to(in, *pec_at));
  return read_pec_and_stops(in, out, pes_threads);
}

Result<void> read_phb(ByteCursor& in, StitchPattern& out) {
  if (in.size() < kPhbSmallest) return fallback(kEndsEarly);
  in.pos = kPhbColorCountAt;
  const std::uint16_t colors = TRY(or_ends_early(read_u16_le(in)));
  in.pos = kPhbColorsAt;
  for (std::uint16_t i = 0; i < colors; ++i)
    add_palette_thread(out, TRY(or_ends_early(read_u8(in))));

  // Each position of the chain adds up the numbers read before it. The sums are 64-bit, so
  // values near 4 GiB lead past the end instead of wrapping round into the file.
  in.pos = kPhbFirstOffsetAt;
  const std::uint64_t a = TRY(or_ends_early(read_u32_le(in)));
  TRY(seek_to(in, a + 82));
  const std::uint64_t b = TRY(or_ends_early(read_u32_le(in)));
  TRY(seek_to(in, a + b + 84));
  const std::uint64_t c = TRY(or_ends_early(read_u32_le(in)));
  TRY(seek_to(in, a + b + 84 + c + 14));
  const std::uint64_t k = TRY(or_ends_early(read_u8(in)));
  TRY(skip(in, k + 21));
  read_pec_stitches(in, out);
  duplicate_colors_as_stops(out);
  return {};
}

Result<void> read_phc(ByteCursor& in, StitchPattern& out) {
  if (in.size() < kPhcSmallest) return fallback(kEndsEarly);
  in.pos = kPhcColorCountAt;
  const std::uint16_t colors = TRY(or_ends_early(read_u16_le(in)));
  in.pos = kPhcColorsAt;
  for (std::uint16_t i = 0; i < colors; ++i) {
    auto b = read_u8(in);
    if (!b) return {};  // a list cut short keeps its threads and has no stitches
    add_palette_thread(out, *b);
  }

  in.pos = kPhcBaseAt;
  const std::uint64_t p = TRY(or_ends_early(read_u8(in)));
  in.pos = kPhcBaseOffsetAt;
  const std::uint64_t q = TRY(or_ends_early(read_u16_le(in)));
  TRY(seek_to(in, p + q));
  const std::uint64_t s = TRY(or_ends_early(read_u16_le(in)));
  TRY(skip(in, s));
  const std::uint64_t t = TRY(or_ends_early(read_u32_le(in)));
  TRY(skip(in, t + 10));
  const std::uint64_t k = TRY(or_ends_early(read_u8(in)));
  TRY(skip(in, k + 29));
  read_pec_stitches(in, out);
  duplicate_colors_as_stops(out);
  return {};
}

}  // namespace skein
