// SVG text from outside goes through the artwork reader and, when the reader takes it, to the
// renderer, as a scan draws artwork. Drawn here, in the fuzzer's process: the fuzzer is the
// isolation the picture helper gives the program.
#include <cstddef>
#include <cstdint>
#include <span>

#include "drawing/art.h"
#include "drawing/draw.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto art = skein::read_svg_art(std::span<const std::uint8_t>(data, size));
  if (!art) return 0;
  auto picture = skein::draw_art_in_process(*art, 48);
  (void)picture;
  return 0;
}
