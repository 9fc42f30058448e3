// Designs made straight from the bytes, so the drawing meets every float a reader could leave
// in a design: NaN, infinities, far jumps, empty and one-point runs, blocks past the list.
//   byte 0: bit 0 picks the alphabet row, the rest the side (1 to 128)
//   then the bounds (4 floats), a block count and 3 bytes of colour per block, then runs of
//   (point count, block, count × 2 floats) until the bytes end; a count of 255 takes every
//   point left, so one run can be as long as a dense design's.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "drawing/draw.h"

namespace {

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;

  bool take(void* out, std::size_t n) {
    if (size < n) return false;
    std::memcpy(out, data, n);
    data += n;
    size -= n;
    return true;
  }
  std::uint8_t byte() {
    std::uint8_t b = 0;
    take(&b, 1);
    return b;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  const std::uint8_t head = in.byte();
  const bool row = head & 1;
  const std::uint32_t side = 1 + (head >> 1);

  skein::Design d;
  float bounds[4] = {};
  in.take(bounds, sizeof bounds);
  d.min_x = bounds[0], d.min_y = bounds[1], d.max_x = bounds[2], d.max_y = bounds[3];
  for (int n = in.byte() % 16; n > 0; --n) {
    std::uint8_t rgb[3] = {};
    in.take(rgb, 3);
    d.blocks.push_back({std::uint32_t{rgb[0]} << 16 | rgb[1] << 8 | rgb[2], "", 0, false});
  }
  while (in.size > 0) {
    skein::Polyline line;
    std::uint8_t count = in.byte();
    line.block = in.byte();
    const bool rest = count == 255;
    for (; rest || count > 0; --count) {
      skein::Point p;
      if (!in.take(&p.x, 4) || !in.take(&p.y, 4)) break;
      line.points.push_back(p);
    }
    d.polylines.push_back(std::move(line));
  }

  if (row) {
    skein::Design empty;
    const skein::Design* letters[] = {&d, &empty, &d};
    auto picture = skein::draw_alphabet_sample(letters, side);
    if (picture) (void)skein::encode_picture(*picture);
  } else {
    (void)skein::draw_design(d, side);
  }
  return 0;
}
