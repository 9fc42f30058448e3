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

std::optional<double> read_coordinate(ByteCursor& in) {
  const std::optional<std::uint32_t> v = read_u24_le(in);
  if (!v) return std::nullopt;
  return signed_24(*v) * kUnitsPerStep;
}

}  // namespace

Result<void> read_max(ByteCursor& in, StitchPattern& out) {
  in.pos = kCountAt;
  const std::uint32_t count = TRY(or_ends_early(read_u32_le(in)));
  // The count is the file's claim; the bytes bound what can really follow.
  out.stitches.reserve(std::min<std::uint64_t>(count, in.remaining() / kRecordBytes) + 1);
  bool ends_early = false;
  write_stitches(out, [&](auto& to) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (in.remaining() >= kRecordBytes) {
        // A whole record: none of the cut cases below can arise.
        auto r = take_bytes(in, kRecordBytes);
        to.stitch_at(signed_24_at(r) * kUnitsPerStep, signed_24_at(r.subspan(4)) * kUnitsPerStep);
        continue;
      }
      const std::optional<double> x = read_coordinate(in);
      (void)take_bytes(in, 1);
      const std::optional<double> y = x ? read_coordinate(in) : std::nullopt;
      if (!y) {
        ends_early = true;
        return;
      }
      if (in.at_end()) break;
      (void)take_bytes(in, 1);
      to.stitch_at(*x, *y);
    }
  });
  if (ends_early) return fallback(kEndsEarly);
  end_here(out);
  return {};
}

}  // namespace skein
