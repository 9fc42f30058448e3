// VP3: big-endian colour blocks, each with its own start, thread and stitch bytes, placed
// around a centre given in the header in 1/100 of the stitch unit.
#include "readers/vp3.h"

#include "common/bytes.h"

namespace skein {

namespace {

constexpr std::int8_t kEscape = -128;  // 0x80
enum class Escape : std::int8_t { LongStitch = 0x01, Trim = 0x03 };
constexpr std::string_view kCutShort = "VP3 stitch bytes cut short (IndexError)";

// Positions in the file are in hundredths; floats keep an "exactly 0" test honest.
double hundredths(std::int32_t v) {
  return static_cast<double>(v) / 100.0;
}

void skip(ByteCursor& in, std::int64_t n) {
  (void)take_bytes(in, n);
}

// Texts whose length says more than is left still move the cursor that far.
Result<void> skip_vp3_text(ByteCursor& in) {
  std::uint16_t n = TRY(or_ends_early(read_u16_be(in)));
  in.pos += n;
  return {};
}

// Absent when the bytes are not UTF-8; empty when even the length is missing.
std::optional<std::string> read_vp3_text(ByteCursor& in) {
  auto n = read_u16_be(in);
  if (!n) return std::string();
  return read_bytes(in, *n);
}

// A view, not a copy: the stitch bytes are only ever read as signed values.
std::span<const std::int8_t> signed_bytes(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const std::int8_t*>(bytes.data()), bytes.size()};
}

struct Centre {
  double x = 0, y = 0;
};

Result<Centre> read_header(ByteCursor& in) {
  skip(in, 6);
  TRY(skip_vp3_text(in));
  skip(in, 7);
  TRY(skip_vp3_text(in));
  skip(in, 32);
  std::int32_t x = TRY(or_ends_early(read_i32_be(in)));
  std::int32_t y = TRY(or_ends_early(read_i32_be(in)));
  skip(in, 27);
  TRY(skip_vp3_text(in));
  skip(in, 24);
  TRY(skip_vp3_text(in));
  return Centre{hundredths(x), -hundredths(y)};
}

// Only the last colour entry counts; one cut off by the end of the file leaves no colour.
PatternThread read_block_thread(ByteCursor& in, std::uint8_t entries) {
  PatternThread t = PatternThread::colored(0);
  for (unsigned i = 0; i < entries; ++i) {
    auto color = read_u24_be(in);
    t = color ? PatternThread::colored(*color) : PatternThread{};
    skip(in, 1);
    (void)read_u16_be(in);
  }
  skip(in, 2);
  t.catalog = read_vp3_text(in);
  t.description = read_vp3_text(in);
  t.brand = read_vp3_text(in);
  skip(in, 15);
  skip(in, 3);
  return t;
}

Result<void> read_stitch_bytes(std::span<const std::int8_t> v, StitchPattern& out) {
  bool cut_short = false;
  write_stitches(out, [&](auto& to) {
    const std::size_t count = v.size();
    for (std::size_t i = 0; i + 1 < count;) {
      const std::int8_t x = v[i], y = v[i + 1];
      if (x != kEscape) {
        to.stitch_by(x, y);
        i += 2;
        continue;
      }
      switch (static_cast<Escape>(y)) {
        case Escape::LongStitch: {
          if (count - i < 6) {
            cut_short = true;
            return;
          }
          auto wide = [&](std::size_t at) {
            return static_cast<std::int16_t>(
                load_u16_be(reinterpret_cast<const std::uint8_t*>(&v[at])));
          };
          to.stitch_by(wide(i + 2), wide(i + 4));
          i += 8;  // two bytes after the long stitch are passed over
          break;
        }
        case Escape::Trim:
          to.command_here(StitchCommand::Trim);
          i += 2;
          break;
        default:
          i += 2;
          break;
      }
    }
  });
  if (cut_short) return fallback(kCutShort);
  return {};
}

Result<void> read_block(ByteCursor& in, const Centre& centre, StitchPattern& out) {
  skip(in, 3);
  const std::uint32_t length = TRY(or_ends_early(read_u32_be(in)));
  const std::uint64_t block_end = in.pos + length;
  const std::int32_t start_x = TRY(or_ends_early(read_i32_be(in)));
  const std::int32_t start_y = TRY(or_ends_early(read_i32_be(in)));
  const std::uint8_t entries = TRY(or_ends_early(read_u8(in)));
  skip(in, 1);
  const double ax = centre.x + hundredths(start_x);
  const double ay = centre.y - hundredths(start_y);
  // A start on either axis at exactly 0 means the block goes on from where the last one ended.
  if (ax != 0 && ay != 0) write_stitches(out, [&](auto& to) { to.jump_to(ax, ay); });
  add_thread(out, read_block_thread(in, entries));
  std::int64_t n = block_end >= in.pos ? static_cast<std::int64_t>(block_end - in.pos) : -1;
  return read_stitch_bytes(signed_bytes(take_bytes(in, n)), out);
}

}  // namespace

Result<void> read_vp3(ByteCursor& in, StitchPattern& out) {
  const Centre centre = TRY(read_header(in));
  const std::uint16_t blocks = TRY(or_ends_early(read_u16_be(in)));
  // Every stitch, block jump and colour change takes at least two of the bytes left, so the
  // list is sized once instead of growing through copies.
  out.stitches.reserve(out.stitches.size() + in.remaining() / 2 + 2);
  for (unsigned b = 1; b <= blocks; ++b) {
    TRY(read_block(in, centre, out));
    if (b < blocks) command_here(out, StitchCommand::ColorChange);
  }
  end_here(out);
  return {};
}

}  // namespace skein
