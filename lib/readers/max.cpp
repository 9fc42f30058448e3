// MAX: a u32 stitch count at 213, then 8-byte records of absolute signed 24-bit coordinates.
#include "readers/max.h"

#include <algorithm>

#include "common/bytes.h"

namespace skein {

namespace {

constexpr std::uint64_t kCountAt = 213;
constexpr std::uint64_t kRecordBytes = 8;
constexpr double kUnitsPerStep = 1.235;

std::int32_t signed_24_at(std::span<const std::uint8_t> b) {
  return signed_24(load_u24_le(b.data()));
}

Result<std::int32_t> read_coordinate(ByteCursor& in) {
  return signed_24(TRY(or_ends_early(read_u24_le(in))));
}

}  // namespace

Result<void> read_max(ByteCursor& in, StitchPattern& out) {
  in.pos = kCountAt;
  const std::uint32_t count = TRY(or_ends_early(read_u32_le(in)));
  // The count is the file's claim; the bytes bound what can really follow.
  out.stitches.reserve(std::min<std::uint64_t>(count, in.remaining() / kRecordBytes) + 1);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (in.remaining() >= kRecordBytes) {
      // A whole record: none of the cut cases below can arise.
      auto r = take_bytes(in, kRecordBytes);
      stitch_at(out, signed_24_at(r) * kUnitsPerStep, signed_24_at(r.subspan(4)) * kUnitsPerStep);
      continue;
    }
    const std::int32_t x = TRY(read_coordinate(in));
    (void)take_bytes(in, 1);
    const std::int32_t y = TRY(read_coordinate(in));
    if (in.at_end()) break;
    (void)take_bytes(in, 1);
    stitch_at(out, x * kUnitsPerStep, y * kUnitsPerStep);
  }
  end_here(out);
  return {};
}

}  // namespace skein
