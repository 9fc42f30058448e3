// SPX: a 286-byte header, then 9-byte records of big-endian moves, stitches only.
#include "readers/spx.h"

#include "common/bytes.h"

namespace skein {

namespace {

constexpr std::int64_t kHeaderBytes = 286;
constexpr std::uint64_t kRecordBytes = 9;

}  // namespace

Result<void> read_spx(ByteCursor& in, StitchPattern& out) {
  TRY(reader_seek(in, kHeaderBytes, Seek::Relative));
  out.stitches.reserve(in.remaining() / kRecordBytes);
  bool ends_early = false;
  write_stitches(out, [&](auto& to) {
    for (;;) {
      const std::uint64_t left = in.remaining();
      if (left < 2) break;
      // 2 to 6 bytes cut a field that is used; 7 or 8 only the unused tail.
      if (left < 7) {
        ends_early = true;
        return;
      }
      if (left < kRecordBytes) break;
      auto r = take_bytes(in, kRecordBytes);
      const int d = static_cast<std::int16_t>(load_u16_be(&r[2]));
      const int a = static_cast<std::int16_t>(load_u16_be(&r[4]));
      const int g = static_cast<std::int8_t>(r[6]);
      to.stitch_by(a, -(d + g));
    }
  });
  if (ends_early) return fallback(kEndsEarly);
  return {};
}

}  // namespace skein
