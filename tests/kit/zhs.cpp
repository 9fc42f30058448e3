/*
 * Writes ZHS records and files; the header's first offset is filled in once the thread block's
 * length is known.
 */
#include "kit/zhs.h"

#include "kit/bytes.h"

namespace skein::test {

std::vector<std::uint8_t> zhs_record(std::uint8_t kind, std::int8_t x, std::int8_t y) {
  auto ux = static_cast<std::uint8_t>(x), uy = static_cast<std::uint8_t>(y);
  // The even bits of x and odd bits of y share the first byte: x = 3, y = 0 gives 0x01, 0x02.
  return {kind, static_cast<std::uint8_t>((ux & 0x55) | (uy & 0xAA)),
          static_cast<std::uint8_t>((uy & 0x55) | (ux & 0xAA))};
}

std::vector<std::uint8_t> zhs_file(const std::vector<std::uint32_t>& colors, std::string_view names,
                                   const std::vector<std::uint8_t>& records) {
  // Two 4-byte offsets from 15 end at 23.
  constexpr std::uint32_t kThreadBlock = 23;
  ByteBuilder b;
  b.pad_to(15).u32le(0).u32le(kThreadBlock);
  b.u8(static_cast<std::uint8_t>(colors.size()));
  for (std::uint32_t rgb : colors)
    b.u24be(rgb);
  b.u16le(static_cast<std::uint16_t>(names.size())).text(names);
  // Must run before the records are appended, while the size is still their start.
  b.put_u32le(15, static_cast<std::uint32_t>(b.size()));
  b.bytes(records);
  return b.take();
}

}  // namespace skein::test
