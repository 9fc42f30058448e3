// The PC family (pcd, pcq, pcs, pcm): a thread list, then 9-byte records holding signed 24-bit
// coordinates in units of 0.06 mm and a control byte.
#include "readers/pcs.h"

#include <fmt/format.h>
#include <array>

#include "common/bytes.h"

namespace skein {

namespace {

constexpr std::uint64_t kRecordSize = 9;
// File units to 0.1 mm, kept as the one 64-bit float 5/3 so that every record scales alike.
constexpr double kScale = 5.0 / 3.0;
static_assert(kScale == 1.6666666666666667);

constexpr std::uint8_t kStitch = 0;
// A colour change wins over a jump when a control byte carries both.
constexpr std::uint8_t kColorChangeBit = 0x01;
constexpr std::uint8_t kJumpBit = 0x04;

constexpr std::uint64_t kPcmColorCountAt = 2;

constexpr std::array<std::uint32_t, 16> kPcmPalette = {
    0x000000, 0x000080, 0x0000FF, 0x008080, 0x00FFFF, 0x800080, 0xFF00FF, 0x800000,
    0xFF0000, 0x008000, 0x00FF00, 0x808000, 0xFFFF00, 0x808080, 0xC0C0C0, 0xFFFFFF};

struct Record {
  std::int32_t x;
  std::int32_t y;
  std::uint8_t control;
};

std::int32_t le_24(const std::uint8_t* b) {
  return signed_24(load_u24_le(b));
}
std::int32_t be_24(const std::uint8_t* b) {
  return signed_24(load_u24_be(b));
}

// [unread, x LE, unread, y LE, control]
Record pcs_record(std::span<const std::uint8_t> r) {
  return {le_24(&r[1]), le_24(&r[5]), r[8]};
}
// [x BE, unread, y BE, unread, control]
Record pcm_record(std::span<const std::uint8_t> r) {
  return {be_24(&r[0]), be_24(&r[4]), r[8]};
}

// Stitches and jumps land on absolute points; a record cut short, or a control the family
// doesn't use, ends the stitches.
void read_records(ByteCursor& in, StitchPattern& out,
                  Record (*decode)(std::span<const std::uint8_t>)) {
  out.stitches.reserve(in.remaining() / kRecordSize + 1);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= kRecordSize) {
      Record r = decode(take_bytes(in, kRecordSize));
      double x = static_cast<double>(r.x) * kScale;
      double y = -static_cast<double>(r.y) * kScale;
      if (r.control == kStitch)
        to.stitch_at(x, y);
      else if (r.control & kColorChangeBit)
        to.command_here(StitchCommand::ColorChange);
      else if (r.control & kJumpBit)
        to.jump_to(x, y);
      else
        return;
    }
  });
}

}  // namespace

std::span<const std::uint32_t, 16> pcm_palette() {
  return kPcmPalette;
}

Result<void> read_pcs(ByteCursor& in, StitchPattern& out) {
  (void)take_bytes(in, 2);
  std::uint16_t count = TRY(or_ends_early(read_u16_le(in)));
  // Every thread the header counts is kept, even past the end of the file: those the file
  // cut short simply have no colour.
  for (std::uint16_t i = 0; i < count; ++i) {
    auto rgb = read_u24_be(in);
    add_thread(out, rgb ? PatternThread::colored(*rgb) : PatternThread{});
    in.pos += 1;
  }
  (void)take_bytes(in, 2);  // the stitch count, which the records themselves make plain
  read_records(in, out, pcs_record);
  end_here(out);
  return {};
}

Result<void> read_pcm(ByteCursor& in, StitchPattern& out) {
  in.pos = kPcmColorCountAt;
  auto count = read_u16_be(in);
  if (!count) return {};  // too short to hold anything: no stitches, and no complaint
  for (std::uint16_t i = 0; i < *count; ++i) {
    std::uint16_t index = TRY(or_ends_early(read_u16_be(in)));
    if (index >= kPcmPalette.size()) return fallback("a PCM color out of range");
    PatternThread thread = PatternThread::colored(kPcmPalette[index]);
    thread.description = fmt::format("PCM Color {}", index + 1);
    add_thread(out, std::move(thread));
  }
  (void)take_bytes(in, 2);
  read_records(in, out, pcm_record);
  end_here(out);
  return {};
}

}  // namespace skein
