// ZHS: a header with the offsets of the stitches and of the thread block; threads as RGB with
// a names text of "&$"-separated pieces; 3-byte stitch records whose x and y bits are
// interleaved across two bytes.
#include "readers/zhs.h"

#include <string>
#include <string_view>

#include "common/text.h"

namespace skein {

namespace {

constexpr std::uint64_t kOffsetsAt = 15;
constexpr std::uint64_t kRecordSize = 3;
constexpr std::string_view kPieceSeparator = "&$";
constexpr std::string_view kFieldSeparator = "&#";
// A catalog field ends in two characters that are not part of the number.
constexpr std::size_t kCatalogTail = 2;
constexpr std::size_t kShortestCatalogField = kCatalogTail + 2;

constexpr std::uint8_t kEvenBits = 0x55;
constexpr std::uint8_t kOddBits = 0xAA;
// Records of this kind carry nothing at all, not even displacement.
constexpr std::uint8_t kSkipped = 0x10;
enum class Kind : std::uint8_t { Jump = 0x01, Stitch = 0x02, ColorChange = 0x04, End = 0x80 };

// Calls `piece` for every part of `text` between separators, in order, until it returns false.
template <class F>
void split(std::string_view text, std::string_view separator, F&& piece) {
  while (true) {
    std::size_t at = text.find(separator);
    if (!piece(text.substr(0, at))) return;
    if (at == std::string_view::npos) return;
    text.remove_prefix(at + separator.size());
  }
}

// `text` is valid UTF-8: the last scalar values are found by stepping over continuation bytes.
std::string_view drop_last_scalars(std::string_view text, std::size_t count) {
  std::size_t end = text.size();
  for (std::size_t i = 0; i < count && end > 0; ++i) {
    --end;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      --end;
  }
  return text.substr(0, end);
}

void name_thread(PatternThread& thread, std::string_view piece) {
  std::size_t field = 0;
  split(piece, kFieldSeparator, [&](std::string_view text) {
    if (field == 0 && !text.empty()) thread.chart = std::string(text);
    if (field == 1 && !text.empty()) thread.description = std::string(text);
    if (field == 2 && count_scalars(text) >= kShortestCatalogField)
      thread.catalog = std::string(drop_last_scalars(text, kCatalogTail));
    return ++field < 3;
  });
}

// The first piece comes before any thread's names.
void name_threads(StitchPattern& out, std::string_view names) {
  std::size_t index = 0;
  bool leading = true;
  split(names, kPieceSeparator, [&](std::string_view piece) {
    if (leading) {
      leading = false;
      return true;
    }
    if (index >= out.threads.size()) return false;
    name_thread(out.threads[index++], piece);
    return true;
  });
}

Result<void> read_threads(ByteCursor& in, StitchPattern& out) {
  std::uint8_t count = TRY(or_ends_early(read_u8(in)));
  for (std::uint8_t i = 0; i < count; ++i)
    add_thread(out, PatternThread::colored(read_u24_be(in).value_or(0)));
  std::string names;
  if (auto length = read_u16_le(in)) {
    auto text = read_bytes(in, *length);
    if (!text) return fallback("ZHS thread names that aren't UTF-8");
    names = std::move(*text);
  }
  name_threads(out, names);
  return {};
}

// Large steps are stored one short of their size, so the two ends of the range count one more.
int step(std::uint8_t bits) {
  int v = static_cast<std::int8_t>(bits);
  if (v >= 63) return v + 1;
  if (v <= -63) return v - 1;
  return v;
}

void read_stitches(ByteCursor& in, StitchPattern& out) {
  out.stitches.reserve(in.remaining() / kRecordSize + 1);
  write_stitches(out, [&](auto& to) {
    // Records that move nothing pass their displacement on to the next one that does.
    std::int64_t sx = 0, sy = 0;
    while (in.remaining() >= kRecordSize) {
      auto r = take_bytes(in, kRecordSize);
      std::uint8_t kind = r[0], v = r[1], w = r[2];
      if (kind == kSkipped) continue;
      sx += step((v & kEvenBits) | (w & kOddBits));
      sy += step((w & kEvenBits) | (v & kOddBits));
      switch (static_cast<Kind>(kind)) {
        case Kind::Jump:
          to.jump_by(static_cast<double>(sx), -static_cast<double>(sy));
          break;
        case Kind::Stitch:
          to.stitch_by(static_cast<double>(sx), -static_cast<double>(sy));
          break;
        case Kind::ColorChange:
          to.command_here(StitchCommand::ColorChange);
          break;
        case Kind::End:
          return;
        default:
          continue;
      }
      sx = sy = 0;
    }
  });
}

}  // namespace

Result<void> read_zhs(ByteCursor& in, StitchPattern& out) {
  in.pos = kOffsetsAt;
  auto stitches_at = read_u32_le(in);
  std::uint32_t threads_at = TRY(or_ends_early(read_u32_le(in)));
  TRY(reader_seek(in, threads_at, Seek::Absolute));
  TRY(read_threads(in, out));
  // Both offsets are read back to back: the second is there only if the first was.
  TRY(reader_seek(in, TRY(or_ends_early(stitches_at)), Seek::Absolute));
  read_stitches(in, out);
  end_here(out);
  return {};
}

}  // namespace skein
