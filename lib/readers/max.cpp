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

}  // namespace

Result<void> read_max(ByteCursor& in, StitchPattern& out) {
  in.pos = kCountAt;
  const std::uint32_t count = TRY(or_ends_early(read_u32_le(in)));
  // The count is the file's claim; the bytes bound what can really follow.
  out.stitches.reserve(std::min<std::uint64_t>(count, in.remaining() / kRecordBytes) + 1);
  std::uint32_t read = 0;
  write_stitches(out, [&](auto& to) {
    for (; read < count && in.remaining() >= kRecordBytes; ++read) {
      auto r = take_bytes(in, kRecordBytes);
      to.stitch_at(signed_24_at(r) * kUnitsPerStep, signed_24_at(r.subspan(4)) * kUnitsPerStep);
    }
  });
  // Less than a record left holds no stitch, and the file ends early when it cuts the x or the
  // y. Read apart from the records, so that the writer's loop calls nothing.
  if (read < count) {
    const std::optional<std::uint32_t> x = read_u24_le(in);
    (void)take_bytes(in, 1);
    if (!x || !read_u24_le(in)) return fallback(kEndsEarly);
  }
  end_here(out);
  return {};
}

}  // namespace skein
